/*
 * Expands a small printf-like format onto the end of a string. Plain text is copied in whole
 * pieces, while each conversion takes the next argument from left to right, numbers going through
 * appendNumber.
 */
#include "rseq/report.h"

#include <algorithm>

namespace tonvert {
namespace {

void appendNumber(std::string& out, uint64_t value, bool hex, size_t width) {
  // Enough for the largest 64-bit value, 18446744073709551615; the digits are filled in from the
  // end, lowest first.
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
  const auto length = static_cast<size_t>(end - first);
  if (width > length) out.append(width - length, '0');
  out.append(first, length);
}

}  // namespace

void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args) {
  const MessageArg* arg = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    // The text up to the next conversion goes in whole.
    const size_t percent = std::min(format.find('%', i), format.size());
    out.append(format.substr(i, percent - i));
    i = percent;
    if (i == format.size()) break;
    if (i + 1 == format.size()) {
      out.push_back('%');
      break;
    }
    size_t width = 0;
    ++i;
    // A width is a zero and exactly one digit, which is not checked: "%02X" with 10 gives "0A".
    if (format[i] == '0' && i + 2 < format.size()) {
      width = static_cast<size_t>(format[i + 1] - '0');
      i += 2;
    }
    const char conversion = format[i++];
    // No argument is used up here; with none left, the conversion's letter goes in without its
    // percent sign.
    if (conversion == '%' || arg == args.end()) {
      out.push_back(conversion);
      continue;
    }
    if (conversion == 's') {
      out.append(arg->text());
    } else {
      // A letter other than s or X prints in decimal.
      appendNumber(out, arg->number(), conversion == 'X', width);
    }
    ++arg;
  }
}

}  // namespace tonvert
