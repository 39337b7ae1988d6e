#include "common/report.h"

#include <algorithm>

namespace tonvert {
namespace {

// Writes `value` at `out`, at least `width` digits; returns the end.
char* putNumber(char* out, uint64_t value, bool hex, size_t width) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* first = end;
  if (hex) {
    do {
      *--first = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value != 0);
  } else {
    do {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  for (auto length = static_cast<size_t>(end - first); length < width; ++length) *out++ = '0';
  for (; first != end; ++first) *out++ = *first;
  return out;
}

}  // namespace

void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args) {
  // Room for the format and every argument at its longest (a number takes
  // at most 20 digits, its width at most 9), written through a pointer and
  // then cut to size: appending piece by piece costs more than the rest.
  size_t most = format.size();
  for (const MessageArg& arg : args) most += arg.isText() ? arg.text().size() : 20;
  const size_t start = out.size();
  out.resize(start + most);
  char* p = out.data() + start;
  const MessageArg* arg = args.begin();
  for (size_t i = 0; i < format.size();) {
    // The text up to the next conversion goes in whole.
    const size_t percent = std::min(format.find('%', i), format.size());
    p = std::copy(format.begin() + static_cast<std::ptrdiff_t>(i),
                  format.begin() + static_cast<std::ptrdiff_t>(percent), p);
    i = percent + 1;
    if (percent + 1 >= format.size()) {
      if (percent + 1 == format.size()) *p++ = '%';
      break;
    }
    size_t width = 0;
    if (format[i] == '0' && i + 2 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
      width = static_cast<size_t>(format[i + 1] - '0');
      i += 2;
    }
    const char conversion = format[i++];
    if (conversion == '%' || arg == args.end()) {
      *p++ = conversion;
      continue;
    }
    if (conversion == 's') {
      p = std::copy(arg->text().begin(), arg->text().end(), p);
    } else {
      p = putNumber(p, arg->number(), conversion == 'X', width);
    }
    ++arg;
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace tonvert
