/*
 * Turns label names and numbers into listing text, and name tokens back into bytes. appendName
 * walks a piece one UTF-8 sequence at a time, copying it or sending its bytes through appendHex as
 * \xHH, which readName undoes. A backslash in a name is itself escaped, so each one in a written
 * token starts an escape.
 */
#include "text/text_form.h"

#include "common/text.h"

namespace tonvert {

void appendHex(std::string& out, uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
}

void appendOffset(std::string& out, uint64_t offset) {
  // Stopping at 16 keeps the shift below 64, where it would be undefined. 0x1234567 leaves 1 after
  // 24 bits, so it gets 7 digits.
  int digits = 6;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  appendHex(out, offset, digits);
}

void appendName(std::string& out, std::string_view piece, bool first) {
  if (first && piece.empty()) {
    out += "\"\"";
    return;
  }
  const auto escape = [&out](uint8_t byte) {
    out += "\\x";
    appendHex(out, byte, 2);
  };
  for (size_t at = 0; at < piece.size();) {
    const auto byte = static_cast<uint8_t>(piece[at]);
    const size_t length = utf8SequenceAt(piece, at);
    const std::string_view sequence = piece.substr(at, length);
    const bool bends =
        sequence == "\xC2\x85" || sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9";
    const bool number =
        first && at == 0 && ((byte >= '0' && byte <= '9') || byte == '+' || byte == '-');
    if (length == 0 || byte <= 0x20 || byte == 0x7F || byte == ';' || byte == '"' || byte == '\\' ||
        bends || number) {
      // A length of 0 still consumes one byte, or the walk would never advance.
      for (size_t i = 0; i < std::max<size_t>(length, 1); ++i) {
        escape(static_cast<uint8_t>(piece[at + i]));
      }
      at += std::max<size_t>(length, 1);
    } else {
      out += sequence;
      at += length;
    }
  }
}

std::optional<std::string> readName(std::string_view token) {
  if (token == "\"\"") return std::string();
  std::string name;
  name.reserve(token.size());
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t at = 0; at < token.size(); ++at) {
    if (token[at] != '\\') {
      name.push_back(token[at]);
      continue;
    }
    // The length test comes first because it guards the three reads after it.
    if (at + 3 >= token.size() + 0 || token[at + 1] != 'x' || digit(token[at + 2]) < 0 ||
        digit(token[at + 3]) < 0) {
      return std::nullopt;
    }
    // For \x3B this is 3 << 4 | 11, the byte of `;`.
    name.push_back(static_cast<char>(digit(token[at + 2]) << 4 | digit(token[at + 3])));
    at += 3;
  }
  return name;
}

}  // namespace tonvert
