// A growable array of plain values for MTrk bodies, inputs and held notes:
// appending asks for a pointer to free room and then commits what was
// written, so an event costs a few stores, and room is never filled before
// it is written. Storage comes from malloc and grows by a quarter through realloc
// (std::bad_alloc when it cannot), which moves a large array's pages instead
// of copying them into new ones, and keeps its slack a fraction of what it
// holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace tonvert {

// Storage of `bytes`, the content of `data` kept: realloc or std::bad_alloc.
void* resizeStorage(void* data, size_t bytes);
void releaseStorage(void* data);

template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept { swap(other); }
  Buffer& operator=(Buffer&& other) noexcept {
    Buffer(std::move(other)).swap(*this);
    return *this;
  }
  ~Buffer() { releaseStorage(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& front() { return data_[0]; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  operator std::span<const T>() const { return {data_, size_}; }  // NOLINT: implicit

  // Keeps the storage.
  void clear() { size_ = 0; }
  // Empty; keeps the storage only if it is `bytes` or less.
  void clearKeeping(size_t bytes) {
    if (capacity_ * sizeof(T) > bytes) {
      Buffer().swap(*this);
    } else {
      size_ = 0;
    }
  }
  // At least `count` of free room after the content.
  T* room(size_t count) {
    if (capacity_ - size_ < count) grow(count);
    return data_ + size_;
  }
  void commit(size_t count) { size_ += count; }
  void commitTo(const T* end) { size_ = static_cast<size_t>(end - data_); }
  void push_back(const T& value) {
    *room(1) = value;
    ++size_;
  }
  void pop_back() { --size_; }
  // Grows or shrinks to `count`; what it adds is not filled.
  void resize(size_t count) {
    if (count > size_) room(count - size_);
    size_ = count;
  }
  void append(const T* values, size_t count) {
    std::copy(values, values + count, room(count));
    size_ += count;
  }
  void swap(Buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow(size_t count) {
    const size_t most = SIZE_MAX / 2 / sizeof(T);
    if (count > most - size_) resizeStorage(nullptr, SIZE_MAX);  // throws
    size_t capacity = capacity_ + capacity_ / 4;
    if (capacity < size_ + count) capacity = size_ + count;
    if (capacity < 256 / sizeof(T)) capacity = 256 / sizeof(T);
    data_ = static_cast<T*>(resizeStorage(data_, capacity * sizeof(T)));
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

using ByteBuffer = Buffer<uint8_t>;

}  // namespace tonvert
