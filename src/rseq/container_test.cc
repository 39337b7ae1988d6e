#include "rseq/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rseq_builder.h"

namespace tonvert {
namespace {

TEST(OutputPathTest, ExtensionOfTheFileNameIsReplaced) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"song.rseq", "song.mid"},        {"song", "song.mid"},
      {"a.b.rseq", "a.b.mid"},          {"song.", "song.mid"},
      {"x.d/song", "x.d/song.mid"},     {"dir/.rseq", "dir/.mid"},
      {"/a.b/c.d/e", "/a.b/c.d/e.mid"}, {"x.mid", "x.mid"},
      {"dir/s.rseq", "dir/s.mid"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(outputPathFor(input), output) << input;
}

class LogReporter : public Reporter {
 public:
  void print(std::string_view text) override { printed += text; }
  void log(std::string_view text) override { logged += text; }
  std::string printed;
  std::string logged;
};

// LABL blocks whose tables overlap can make a file read the same records over
// and over; past the limit the rest of a table is ignored.
TEST(LabelTableTest, RecordsBeyondTheLimitAreIgnored) {
  // Three records, key 1 "a", key 2 "b", key 3 "c".
  const std::vector<uint8_t> block = testing::lablBlock({{1, "a"}, {2, "b"}, {3, "c"}});
  ConverterState state;
  resetState(state);
  state.labelRecordsRead = labelRecordLimit(block.size()) - 2;
  LogReporter reporter;
  readLabelTable(state, block, 0, reporter);

  state.labels.settle();
  ASSERT_EQ(state.labels.size(), 2u);
  EXPECT_EQ(state.labels[0].key, 1u);
  EXPECT_EQ(state.labels[1].key, 2u);
  EXPECT_EQ(state.labels.name(1, block), "b");
  EXPECT_EQ(reporter.logged,
            "  Have LABL chunk\n"
            "  WARNING: Label work limit reached, further label records ignored\n"
            "  Read 3 labels\n");
  EXPECT_EQ(reporter.printed, "");
}

// A name is read with the length checked when its record was read: bytes
// that change afterwards (a caller's buffer) cannot make it run further.
TEST(LabelTableTest, NameKeepsItsCheckedLength) {
  std::vector<uint8_t> block = testing::lablBlock({{1, "a"}, {2, "b"}, {3, "c"}});
  ConverterState state;
  resetState(state);
  LogReporter reporter;
  readLabelTable(state, block, 0, reporter);
  state.labels.settle();
  // Key 2's record: its offset from the count field stands second in the table.
  const size_t record =
      8 + (size_t{block[16]} << 24 | size_t{block[17]} << 16 | size_t{block[18]} << 8 | block[19]);
  for (size_t at = record + 4; at < record + 8; ++at) block[at] = 0xFF;  // its name's length
  block[record + 8] = 'B';
  ASSERT_EQ(state.labels.size(), 3u);
  EXPECT_EQ(state.labels.name(1, block), "B");
  EXPECT_EQ(state.labels.name(2, block), "c");
}

}  // namespace
}  // namespace tonvert
