// A growable byte buffer for MTrk bodies and inputs: appending asks for a
// pointer to free room and then commits what was written, so an event costs
// a few stores and room is never filled before it is written. Storage comes
// from malloc and grows by half through realloc (std::bad_alloc when it
// cannot), so that its slack stays a fraction of what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

namespace tonvert {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    ByteBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ~ByteBuffer() { std::free(data_); }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }  // NOLINT: implicit

  // Keeps the storage.
  void clear() { size_ = 0; }
  // At least `bytes` of free room after the content.
  uint8_t* room(size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    return data_ + size_;
  }
  void commit(size_t bytes) { size_ += bytes; }
  void commitTo(const uint8_t* end) { size_ = static_cast<size_t>(end - data_); }
  void append(const uint8_t* bytes, size_t count);
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow(size_t bytes);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tonvert
