// Small helpers on byte strings that every test, tool and seed maker shares:
// joining, printing as hex, reading a variable-length number, and printf-style
// formatting of expected texts.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonvert::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Bytes as upper-case hex pairs separated by single spaces ("81 48 B3"),
// from `from` on.
inline std::string hex(std::span<const uint8_t> bytes, size_t from = 0) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = from; i < bytes.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}
inline std::string hex(const uint8_t* bytes, size_t size) { return hex({bytes, size}); }

// Throws past the end, so that a short body fails the test.
inline uint8_t byteAt(std::span<const uint8_t> bytes, size_t pos) {
  if (pos >= bytes.size()) throw std::out_of_range("read past the end of the bytes");
  return bytes[pos];
}

// Reads the variable-length number at `pos` and moves `pos` past it. Throws
// past the end and for a number of more than four bytes, which no MIDI file
// may hold.
inline uint32_t readVarLen(std::span<const uint8_t> bytes, size_t& pos) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = byteAt(bytes, pos++);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return value;
  }
  throw std::runtime_error("variable-length number over 4 bytes at " + std::to_string(pos - 4));
}

// printf-style formatting of expected texts.
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  char buffer[512];
  const int length = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, 511)));
}

}  // namespace tonvert::testing
