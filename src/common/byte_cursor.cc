#include "common/byte_cursor.h"

namespace tonvert {

bool ByteCursor::readLongVarLen(uint32_t& value, uint64_t& length) {
  uint64_t at = position_;
  uint32_t result = 0;
  for (;;) {
    if (at >= data_.size()) return false;
    const uint8_t byte = data_[at++];
    result = (result << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  length = at - position_;
  position_ = at;
  value = result;
  return true;
}

}  // namespace tonvert
