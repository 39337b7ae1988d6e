#include "midi/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tonvert {

void ByteBuffer::append(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  std::memcpy(room(count), bytes, count);
  size_ += count;
}

void ByteBuffer::grow(size_t bytes) {
  if (bytes > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  const size_t capacity = std::max({size_ + bytes, capacity_ + capacity_ / 2, size_t{256}});
  void* data = std::realloc(data_, capacity);
  if (data == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(data);
  capacity_ = capacity;
}

}  // namespace tonvert
