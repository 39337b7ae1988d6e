#include "cli/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace tonvert {
namespace {

std::vector<uint8_t> readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Pieces larger than one write, and small ones between them, arrive whole and
// in order, whether or not their memory is given back as they are written.
TEST(ReplacementFileTest, WritesLargePiecesWholeAndInOrder) {
  const std::string target =
      ::testing::TempDir() + "tonvert-files-test-" + std::to_string(::getpid()) + ".mid";
  std::vector<uint8_t> expected;
  for (const bool release : {false, true}) {
    ByteBuffer large;
    const size_t size = (size_t{40} << 20) + 12345;
    char8_t* room = large.room(size);
    for (size_t i = 0; i < size; ++i) room[i] = static_cast<char8_t>(i * 7 + (i >> 20));
    large.commit(size);
    const std::vector<uint8_t> head = {'M', 'T', 'h', 'd'};
    const std::vector<uint8_t> tail = {1, 2, 3};
    expected = head;
    expected.insert(expected.end(), large.begin(), large.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::vector<std::span<const uint8_t>> pieces = {
        head, std::span<const uint8_t>(large.data(), large.size()), tail};

    ReplacementFile file;
    ASSERT_TRUE(file.create(target));
    ASSERT_TRUE(file.commit(pieces, release));
    EXPECT_TRUE(readBack(target) == expected) << "release " << release;
  }
  ::unlink(target.c_str());
}

}  // namespace
}  // namespace tonvert
