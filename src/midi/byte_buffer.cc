#include "midi/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tonvert {

namespace {

constexpr size_t kPage = size_t{4} << 10;
// Huge mappings are whole huge pages, so that a growing one keeps them aligned.
constexpr size_t kHugePage = size_t{2} << 20;

bool mapped(size_t bytes) { return bytes >= kMappedFrom; }

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  if (size >= kHugePagesFrom) madvise(data, size, MADV_HUGEPAGE);
#endif
}

}  // namespace

size_t storageSize(size_t bytes) {
  if (!mapped(bytes)) return bytes;
  const size_t unit = bytes >= kHugePagesFrom ? kHugePage : kPage;
  return (bytes + unit - 1) & ~(unit - 1);
}

void* allocateStorage(size_t bytes) {
  if (!mapped(bytes)) {
    void* data = std::malloc(bytes);
    if (data == nullptr) throw std::bad_alloc();
    return data;
  }
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const size_t size = storageSize(bytes);
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(data, size);
  return data;
}

void releaseStorage(void* data, size_t bytes) {
  if (mapped(bytes)) {
    munmap(data, storageSize(bytes));
  } else {
    std::free(data);
  }
}

ByteBuffer::~ByteBuffer() {
  if (data_ != nullptr) releaseStorage(data_, capacity_);
}

void ByteBuffer::grow(size_t count) {
  if (count > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  const size_t capacity = storageSize(std::max({size_ + count, 2 * capacity_, size_t{256}}));
  void* data = nullptr;
  if (!mapped(capacity)) {
    data = std::realloc(data_, capacity);
    if (data == nullptr) throw std::bad_alloc();
  } else if (mapped(capacity_) && (capacity_ >= kHugePagesFrom) == (capacity >= kHugePagesFrom)) {
    data = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) throw std::bad_alloc();
  } else {
    // Into huge pages by a copy: pages of 4 KiB remapped there would keep
    // the rest of their huge page from being one.
    data = allocateStorage(capacity);
    if (size_ != 0) std::memcpy(data, data_, size_);
    if (data_ != nullptr) releaseStorage(data_, capacity_);
  }
  data_ = static_cast<uint8_t*>(data);
  capacity_ = capacity;
}

}  // namespace tonvert
