#include "midi/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tonvert {

ByteBuffer::~ByteBuffer() { std::free(data_); }

void ByteBuffer::grow(size_t count) {
  if (count > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  const size_t capacity = std::max({size_ + count, 2 * capacity_, size_t{256}});
  void* data = std::realloc(data_, capacity);
  if (data == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(data);
  capacity_ = capacity;
}

}  // namespace tonvert
