#include "cli/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace tonvert {
namespace {

std::vector<uint8_t> readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unlink(target_.c_str()); }

  // Commits `pieces` and expects the target to hold them one after another.
  void commitAndReadBack(const std::vector<std::span<const uint8_t>>& pieces) const {
    std::vector<uint8_t> expected;
    for (std::span<const uint8_t> piece : pieces)
      expected.insert(expected.end(), piece.begin(), piece.end());
    const UniqueFd folder(::open(::testing::TempDir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    ReplacementFile file;
    ASSERT_TRUE(file.create(folder.get(), name_));
    ASSERT_TRUE(file.write(0, pieces));
    ASSERT_EQ(file.commit(), ReplacementFile::Commit::kDone);
    const std::vector<uint8_t> written = readBack(target_);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }

  const std::string name_ = "tonvert-files-test-" + std::to_string(::getpid()) + ".mid";
  const std::string target_ = ::testing::TempDir() + name_;
};

// Pieces larger than one write, and small ones between them, arrive whole and
// in order.
TEST_F(ReplacementFileTest, WritesLargePiecesWholeAndInOrder) {
  ByteBuffer large;
  const size_t size = (size_t{40} << 20) + 12345;
  uint8_t* room = large.room(size);
  for (size_t i = 0; i < size; ++i) room[i] = static_cast<uint8_t>(i * 7 + (i >> 20));
  large.commit(size);
  const std::vector<uint8_t> head = {'M', 'T', 'h', 'd'};
  const std::vector<uint8_t> tail = {1, 2, 3};
  commitAndReadBack({head, large, tail});
}

// More pieces than one writev takes (IOV_MAX), empty ones among them: every
// byte arrives, in order.
TEST_F(ReplacementFileTest, WritesMorePiecesThanOneCallTakes) {
  std::vector<std::vector<uint8_t>> parts;
  for (int i = 0; i < 3 * IOV_MAX + 17; ++i) {
    parts.emplace_back(static_cast<size_t>(i % 5 == 0 ? 0 : 1 + i % 23));
    for (size_t j = 0; j < parts.back().size(); ++j) parts.back()[j] = static_cast<uint8_t>(i + j);
  }
  const std::vector<std::span<const uint8_t>> pieces(parts.begin(), parts.end());
  commitAndReadBack(pieces);
}

// Only a regular file is read, links followed; nothing else is opened for
// long or waited on, and a file too large is refused by its size alone.
TEST(ReadInputFileTest, ReadsRegularFilesOnly) {
  using Fs = testing::MemoryFileSystem;
  Fs fs;
  fs.file("/song.rseq", "RSEQ song");
  fs.link("/link.rseq", "song.rseq");
  fs.folder("/folder");
  fs.node("/fifo", S_IFIFO);
  fs.node("/device", S_IFCHR);
  fs.file("/large.rseq", "RSEQ");
  fs.claimSize("/large.rseq", static_cast<off_t>(kMaxInputSize) + 1);
  struct Case {
    const char* path;
    Outcome outcome;
  };
  for (const Case& c :
       {Case{"song.rseq", Outcome::kDone}, Case{"/link.rseq", Outcome::kDone},
        Case{"folder", Outcome::kCannotOpenInput}, Case{"fifo", Outcome::kCannotOpenInput},
        Case{"device", Outcome::kCannotOpenInput}, Case{"missing.rseq", Outcome::kCannotOpenInput},
        Case{"large.rseq", Outcome::kTooLarge}}) {
    SCOPED_TRACE(c.path);
    ByteBuffer data;
    struct stat identity {};
    fs.forgetCalls();
    EXPECT_EQ(readInputFile(c.path, data, identity, fs), c.outcome);
    EXPECT_EQ(std::string(data.data(), data.data() + data.size()),
              c.outcome == Outcome::kDone ? "RSEQ song" : "");
    EXPECT_LE(fs.calls("read"), 1);  // its size read at the open: one read reaches the end
    EXPECT_EQ(fs.openHandles(), 0u);
  }
}

}  // namespace
}  // namespace tonvert
