// A growable byte buffer: an MTrk body, or the input file. It reads like a
// std::vector<uint8_t> (and converts to one), but appending asks for a
// pointer to free room and then commits what was written, so an event costs
// a few stores instead of per-byte bookkeeping, and room is not filled
// before it is written; and a large buffer is a mapping of its own, in huge
// pages where the system has them, which grows by remapping its pages
// instead of copying them into memory touched for the first time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace tonvert {

// Storage for the large arrays of a conversion (event buffers, the input,
// held notes), each written once. From kMappedFrom bytes on it is a mapping
// of its own, which a ByteBuffer grows by remapping its pages instead of
// copying them; from kHugePagesFrom on, in whole huge pages asked for where
// the system gives them on request: one fault then maps 2 MiB instead of
// 4 KiB, and faults cost more than the zeroing of the memory they map.
// Smaller storage comes from the heap. allocateStorage throws std::bad_alloc.
inline constexpr size_t kMappedFrom = size_t{128} << 10;
inline constexpr size_t kHugePagesFrom = size_t{1} << 20;
// The bytes allocateStorage(bytes) gives, all of which may be used.
size_t storageSize(size_t bytes);
void* allocateStorage(size_t bytes);
// `bytes` as given to allocateStorage, or its storageSize.
void releaseStorage(void* data, size_t bytes);

// For standard containers of such arrays.
template <class T>
struct StorageAllocator {
  using value_type = T;
  StorageAllocator() = default;
  template <class U>
  StorageAllocator(const StorageAllocator<U>&) {}  // NOLINT: implicit, as allocators are
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateStorage(count * sizeof(T)));
  }
  void deallocate(T* data, size_t count) { releaseStorage(data, count * sizeof(T)); }
  // Elements that resize() adds are default-initialized: storage for
  // hundreds of thousands of plain values is not filled before it is written.
  template <class U>
  void construct(U* element) {
    ::new (static_cast<void*>(element)) U;
  }
  template <class U, class... Args>
  void construct(U* element, Args&&... args) {
    ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const StorageAllocator<U>&) const {
    return true;
  }
};

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer& other) { append(other.data(), other.size()); }
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ByteBuffer& operator=(const std::vector<uint8_t>& bytes) {
    assign(bytes.data(), bytes.size());
    return *this;
  }
  ~ByteBuffer();

  operator std::vector<uint8_t>() const { return {begin(), end()}; }  // NOLINT: implicit
  bool operator==(const ByteBuffer& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t& operator[](size_t i) { return data_[i]; }

  // Keeps the storage.
  void clear() { size_ = 0; }

  // Room for `count` more bytes at the end: write up to that many there,
  // then commit() as many as were written. The bytes are stored as char8_t,
  // which unlike uint8_t may not alias other objects: the compiler need not
  // reload the track's fields after every byte an event writer stores.
  char8_t* room(size_t count) {
    if (capacity_ - size_ < count) grow(count);
    return reinterpret_cast<char8_t*>(data_ + size_);
  }
  void commit(size_t count) { size_ += count; }

  // For a writer that keeps its own write position (RunningTrack): the end
  // of the storage, and committing every byte up to `end`, a position
  // between end() and storageEnd().
  char8_t* storageEnd() { return reinterpret_cast<char8_t*>(data_ + capacity_); }
  void commitTo(const char8_t* end) {
    size_ = static_cast<size_t>(end - reinterpret_cast<const char8_t*>(data_));
  }

  void append(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    std::memcpy(room(count), bytes, count);
    size_ += count;
  }
  void assign(const uint8_t* bytes, size_t count) {
    clear();
    append(bytes, count);
  }

 private:
  // At least doubles the capacity; throws std::bad_alloc when memory is out.
  // Storage that is a mapping grows by remapping its pages, not copying
  // them, except once, into huge pages.
  void grow(size_t count);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tonvert
