#include "rseq/report.h"

namespace tonvert {
namespace {

void appendNumber(std::string& out, uint64_t value, unsigned base, size_t width) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  for (; n < width; ++n) digits[n] = '0';
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args) {
  const MessageArg* arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out.push_back(format[i]);
      continue;
    }
    size_t width = 0;
    ++i;
    if (format[i] == '0' && i + 2 < format.size()) {
      width = static_cast<size_t>(format[i + 1] - '0');
      i += 2;
    }
    const char conversion = format[i];
    if (conversion == '%' || arg == args.end()) {
      out.push_back(conversion);
      continue;
    }
    if (conversion == 's') {
      out.append(arg->text());
    } else {
      appendNumber(out, arg->number(), conversion == 'X' ? 16 : 10, width);
    }
    ++arg;
  }
}

}  // namespace tonvert
