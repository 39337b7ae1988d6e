// Scaffold for the program's side only; the real ones come from their branches.
#include "tonvert/tonvert.h"
namespace tonvert {
Assembly assemble(std::string_view text, std::string_view name) {
  Assembly a;
  if (text.starts_with("bad")) {
    a.diagnostics.push_back(std::string(name) + ":1:1: unknown command 'bad'");
    a.errors = 1;
    return a;
  }
  a.rseq.assign(text.begin(), text.end());
  return a;
}
}
