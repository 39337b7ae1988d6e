#include "rseq/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// LABL, size, count 3, offsets 16, 28, 40 (from the count field), then three
// records: key 1 "a", key 2 "b", key 3 "c", each padded to 12 bytes.
std::vector<uint8_t> threeLabels() {
  std::vector<uint8_t> block = {'L', 'A', 'B', 'L', 0, 0, 0, 60, 0, 0, 0, 3,
                                0,   0,   0,   16,  0, 0, 0, 28, 0, 0, 0, 40};
  for (uint8_t key = 1; key <= 3; ++key) {
    const std::vector<uint8_t> record = {
        0, 0, 0, key, 0, 0, 0, 1, static_cast<uint8_t>('a' + key - 1), 0, 0, 0};
    block.insert(block.end(), record.begin(), record.end());
  }
  return block;
}

// LABL blocks whose tables overlap can make a file read the same records over
// and over; past the limit the rest of a table is ignored.
TEST(LabelTableTest, RecordsBeyondTheLimitAreIgnored) {
  const std::vector<uint8_t> block = threeLabels();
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

// A name is as long as its record said when it was checked: a buffer whose
// length field changes afterwards cannot make it reach past the input.
TEST(LabelTableTest, NameKeepsItsCheckedLength) {
  std::vector<uint8_t> block = threeLabels();
  ConverterState state;
  resetState(state);
  LogReporter reporter;
  readLabelTable(state, block, 0, reporter);
  state.labels.settle();
  for (size_t at = 28 + 8 + 4; at < 28 + 8 + 8; ++at) block[at] = 0xFF;  // key 2's length
  block[28 + 8 + 8] = 'B';
  ASSERT_EQ(state.labels.size(), 3u);
  EXPECT_EQ(state.labels.name(1, block), "B");
  EXPECT_EQ(state.labels.name(2, block), "c");
}

}  // namespace
}  // namespace tonvert
