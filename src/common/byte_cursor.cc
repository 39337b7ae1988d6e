#include "common/byte_cursor.h"

namespace tonvert {

ByteCursor::VarLen ByteCursor::readLongVarLen(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  uint32_t value = 0;
  size_t i = 0;
  // The numbers of music take at most five bytes: read without a bound check
  // each where five are there.
  if (bytes.size() >= 5) {
    for (; i < 5; ++i) {
      value = (value << 7) | (p[i] & 0x7F);
      if (p[i] < 0x80) return {value, static_cast<uint32_t>(i + 1)};
    }
  }
  for (; i < bytes.size(); ++i) {
    value = (value << 7) | (p[i] & 0x7F);
    if (p[i] < 0x80) return {value, static_cast<uint32_t>(i + 1)};
  }
  return {0, 0};
}

}  // namespace tonvert
