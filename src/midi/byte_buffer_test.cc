#include "midi/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tonvert {
namespace {

uint8_t patternAt(size_t i) { return static_cast<uint8_t>(i * 131 + (i >> 12)); }

// Appending across the sizes where storage moves from the heap into a
// mapping and the mapping grows keeps every byte.
TEST(ByteBufferTest, GrowthKeepsContents) {
  ByteBuffer buffer;
  const size_t total = 3 * kHugePagesFrom + 12345;
  size_t written = 0;
  for (size_t chunk = 1; written < total; chunk = chunk * 3 + 1) {
    const size_t count = std::min(chunk, total - written);
    char8_t* room = buffer.room(count);
    for (size_t i = 0; i < count; ++i) room[i] = static_cast<char8_t>(patternAt(written + i));
    buffer.commit(count);
    written += count;
  }
  ASSERT_EQ(buffer.size(), total);
  EXPECT_GE(buffer.capacity(), total);
  for (size_t i = 0; i < total; ++i) {
    ASSERT_EQ(buffer[i], patternAt(i)) << "at " << i;
  }

  ByteBuffer copy = buffer;
  EXPECT_TRUE(copy == buffer);
  ByteBuffer moved = std::move(buffer);
  EXPECT_TRUE(moved == copy);
  moved.clear();
  moved.append(copy.data(), 10);
  EXPECT_EQ(std::vector<uint8_t>(moved), std::vector<uint8_t>(copy.begin(), copy.begin() + 10));
}

// Containers on mapped storage: growth past the mapping threshold copies
// the elements, and all of the storage given may be written.
TEST(StorageTest, ContainersAndWholeStorage) {
  std::vector<uint32_t, StorageAllocator<uint32_t>> values;
  const size_t count = kHugePagesFrom / sizeof(uint32_t) * 2 + 7;
  for (size_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(i * 2654435761u));
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], static_cast<uint32_t>(i * 2654435761u));

  for (const size_t bytes : {size_t{1}, kMappedFrom - 1, kMappedFrom, kMappedFrom + 1,
                             kHugePagesFrom - 1, kHugePagesFrom, kHugePagesFrom + 1}) {
    const size_t usable = storageSize(bytes);
    EXPECT_GE(usable, bytes);
    auto* data = static_cast<uint8_t*>(allocateStorage(bytes));
    data[usable / 2] = 1;
    data[usable - 1] = 2;
    EXPECT_EQ(data[usable - 1], 2);
    EXPECT_EQ(data[usable / 2], usable == 1 ? 2 : 1);
    releaseStorage(data, bytes);
  }
}

}  // namespace
}  // namespace tonvert
