// Bounds-checked reading of the input held in memory. Every read either
// yields bytes that lie wholly inside the input or fails and leaves the
// position where it was; nothing is ever read past the end.
#pragma once

#include <cstdint>
#include <span>

namespace tonvert {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> data, uint64_t position = 0)
      : data_(data), position_(position) {}

  uint64_t position() const { return position_; }
  void seek(uint64_t position) { position_ = position; }
  // True when `count` bytes from `position` lie inside the input.
  bool holds(uint64_t position, uint64_t count) const {
    return position <= data_.size() && count <= data_.size() - position;
  }
  bool holds(uint64_t count) const { return holds(position_, count); }

  bool readByte(uint8_t& value) {
    if (position_ >= data_.size()) return false;
    value = data_[position_++];
    return true;
  }
  // Big-endian unsigned numbers of 1 to 4 bytes.
  bool readBigEndian(int bytes, uint32_t& value) {
    if (!holds(static_cast<uint64_t>(bytes))) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[position_++];
    return true;
  }
  // Four bytes taken little-endian: how block identifiers are held.
  bool readIdentifier(uint32_t& value) {
    if (!holds(4)) return false;
    const uint8_t* p = data_.data() + position_;
    value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    position_ += 4;
    return true;
  }
  // The command stream's variable-length number: 7 bits per byte, most
  // significant first, bit 7 set on every byte but the last, accumulated
  // modulo 2^32 with no limit on its length. `length` receives the bytes it
  // took. Most numbers of music take one byte, read inline.
  bool readVarLen(uint32_t& value, uint64_t& length) {
    if (position_ >= data_.size()) return false;
    if (data_[position_] < 0x80) {
      value = data_[position_++];
      length = 1;
      return true;
    }
    const VarLen number = readLongVarLen(data_.subspan(position_));
    if (number.length == 0) return false;
    value = number.value;
    length = number.length;
    position_ += number.length;
    return true;
  }

 private:
  // What the rest of a number holds, returned rather than written through
  // the cursor: the position changes in readVarLen alone.
  struct VarLen {
    uint32_t value;
    uint32_t length;  // 0: the number runs past the end
  };
  static VarLen readLongVarLen(std::span<const uint8_t> bytes);

  std::span<const uint8_t> data_;
  uint64_t position_;
};

}  // namespace tonvert
