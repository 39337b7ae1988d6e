/*
 * Finds valid UTF-8 sequences in arbitrary bytes and recodes those bytes as text. One strict
 * sequence check drives the recoding and the splitting, so a cut falls only where recoding would
 * also step. The hex form skips that check and treats every byte alike.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace tonvert {

// Reads the lead byte unchecked, so `at` must be below bytes.size().
size_t utf8SequenceAt(std::string_view bytes, size_t at) {
  const auto byte = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;  // the second byte's range, narrower after some leads
  // C0 and C1 could only begin overlong forms of ASCII, so they are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 90 and up would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

namespace {

// `bytes` with each UTF-8 sequence whose first byte `keep` accepts as it
// is, and each other byte as `other` appends it.
template <typename Keep, typename Other>
std::string recoded(std::string_view bytes, Keep keep, Other other) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = utf8SequenceAt(bytes, at);
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (length != 0 && keep(byte)) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      other(text, byte);
      // Only one byte is passed over, so the next is tried as a lead: E2 41 gives E2 alone, then
      // 'A'.
      ++at;
    }
  }
  return text;
}

}  // namespace

std::string asUtf8(std::string_view bytes) {
  return recoded(
      bytes, [](uint8_t) { return true; },
      [](std::string& text, uint8_t byte) {
        // Only bytes from 0x80 up get here: E9 becomes C3 A9.
        text.push_back(static_cast<char>(0xC0 | byte >> 6));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
      });
}

std::string escaped(std::string_view bytes) {
  return recoded(
      bytes,
      [](uint8_t byte) { return byte >= 0x20 && byte != 0x7F && byte != '"' && byte != '\\'; },
      [](std::string& text, uint8_t byte) {
        text += "\\u00";
        text.push_back("0123456789abcdef"[byte >> 4]);
        text.push_back("0123456789abcdef"[byte & 0xF]);
      });
}

size_t pieceEnd(std::string_view bytes, size_t at, size_t most) {
  size_t end = at;
  // The last sequence is kept whole, so a piece can exceed `most` by up to three bytes.
  while (end < bytes.size() && end - at < most)
    end += std::max<size_t>(1, utf8SequenceAt(bytes, end));
  return end;
}

std::string lowerHex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    text.push_back("0123456789abcdef"[byte >> 4]);
    text.push_back("0123456789abcdef"[byte & 0xF]);
  }
  return text;
}

}  // namespace tonvert
