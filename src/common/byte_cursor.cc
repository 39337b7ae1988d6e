/*
 * Folds in 7 bits per byte until bit 7 is clear: 0x81 0x00 gives value 128, length 2.
 */
#include "common/byte_cursor.h"

namespace tonvert {

ByteCursor::VarLen ByteCursor::readLongVarLen(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    value = (value << 7) | (bytes[i] & 0x7F);
    if (!(bytes[i] & 0x80)) return {value, static_cast<uint32_t>(i + 1)};
  }
  return {0, 0};
}

}  // namespace tonvert
