/*
 * Grows and frees malloc storage; a request above SIZE_MAX / 2 throws before realloc, leaving
 * `data` allocated.
 */
#include "midi/byte_buffer.h"

#include <cstdlib>
#include <new>

namespace tonvert {

void* resizeStorage(void* data, size_t bytes) {
  void* resized = bytes > SIZE_MAX / 2 ? nullptr : std::realloc(data, bytes);
  if (resized == nullptr) throw std::bad_alloc();
  return resized;
}

void releaseStorage(void* data) { std::free(data); }

}  // namespace tonvert
