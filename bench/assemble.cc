// Assembles one text file into an RSEQ file (tonvert::assemble), for
// bench/text_form.sh to time against the listing: the whole process, as the
// program's --list is.
//
// Usage: assemble <text file> <output file>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "tonvert/tonvert.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: assemble <text file> <output file>\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::string text(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    std::fprintf(stderr, "assemble: cannot read %s\n", argv[1]);
    return 1;
  }
  const tonvert::Assembly assembly = tonvert::assemble(text, argv[1]);
  for (const std::string& line : assembly.diagnostics) std::fprintf(stderr, "%s\n", line.c_str());
  if (assembly.errors > 0) return 2;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(assembly.rseq.data()),
            static_cast<std::streamsize>(assembly.rseq.size()));
  return out ? 0 : 1;
}
