/*
 * Turns a format and its arguments into text in two steps: messageBound adds up the most bytes the
 * result can take, then formatMessage writes without checking for room. Reporter::message uses its
 * fixed line when that bound fits and its string otherwise, so the view it returns holds only
 * until the next message.
 */
#include "common/report.h"

#include <algorithm>
#include <cstring>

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
  // Pads but never cuts: with width 2, 7 becomes "07" and 300 stays "300".
  for (auto length = static_cast<size_t>(end - first); length < width; ++length) *out++ = '0';
  for (; first != end; ++first) *out++ = *first;
  return out;
}

size_t messageBound(std::string_view format, std::initializer_list<MessageArg> args) {
  // A number takes at most 20 digits, its width at most 9.
  size_t most = format.size();
  for (const MessageArg& arg : args) most += arg.isText() ? arg.text().size() : 20;
  return most;
}

// Writes the message at `p`, which has room for messageBound() bytes;
// returns the end.
char* formatMessage(char* p, std::string_view format, std::initializer_list<MessageArg> args) {
  const MessageArg* arg = args.begin();
  const char* f = format.data();
  const char* const end = f + format.size();
  while (f != end) {
    // The text up to the next conversion goes in whole.
    const auto* percent = static_cast<const char*>(std::memchr(f, '%', end - f));
    const char* const literalEnd = percent == nullptr ? end : percent;
    std::memcpy(p, f, static_cast<size_t>(literalEnd - f));
    p += literalEnd - f;
    if (percent == nullptr) break;
    f = percent + 1;
    if (f == end) {
      *p++ = '%';
      break;
    }
    size_t width = 0;
    // For "%02u" this takes "02" and leaves `f` on the "u". Requiring more than two characters
    // keeps the conversion letter read next inside the format.
    if (*f == '0' && end - f > 2 && f[1] >= '0' && f[1] <= '9') {
      width = static_cast<size_t>(f[1] - '0');
      f += 2;
    }
    const char conversion = *f++;
    // A conversion without an argument left puts out just its letter, so the list is never read
    // past its end.
    if (conversion == '%' || arg == args.end()) {
      *p++ = conversion;
    } else if (conversion == 's') {
      const std::string_view text = (arg++)->text();
      p = std::copy(text.begin(), text.end(), p);
    } else {
      p = putNumber(p, (arg++)->number(), conversion == 'X', width);
    }
  }
  return p;
}

}  // namespace

void appendMessage(std::string& out, std::string_view format,
                   std::initializer_list<MessageArg> args) {
  const size_t start = out.size();
  // Grown to the bound first and cut back to the true end below. No argument may view `out`
  // itself, since growing can move its bytes.
  out.resize(start + messageBound(format, args));
  char* const end = formatMessage(out.data() + start, format, args);
  out.resize(static_cast<size_t>(end - out.data()));
}

std::string_view Reporter::message(std::string_view format,
                                   std::initializer_list<MessageArg> args) {
  if (messageBound(format, args) <= sizeof line_) {
    return {line_, static_cast<size_t>(formatMessage(line_, format, args) - line_)};
  }
  buffer_.clear();
  appendMessage(buffer_, format, args);
  return buffer_;
}

}  // namespace tonvert
