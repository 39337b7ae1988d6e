#include "rseq/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rseq_builder.h"

namespace tonvert {
namespace {

class LogReporter : public Reporter {
 public:
  void print(Event, std::string_view text) override { printed += text; }
  void log(std::string_view text) override { logged += text; }
  std::string printed;
  std::string logged;
};

// LABL blocks whose tables overlap can make a file read the same records over
// and over; past the limit the rest of a table is ignored.
TEST(LabelTableTest, RecordsBeyondTheLimitAreIgnored) {
  // Three records, key 1 "a", key 2 "b", key 3 "c".
  const std::vector<uint8_t> block = testing::lablBlock({{1, "a"}, {2, "b"}, {3, "c"}});
  LabelTable labels;
  uint64_t recordsRead = labelRecordLimit(block.size()) - 2;
  LogReporter reporter;
  readLabelTable(block, 0, labels, recordsRead, reporter);

  labels.settle();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].key, 1u);
  EXPECT_EQ(labels[1].key, 2u);
  EXPECT_EQ(labels.name(1, block), "b");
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
  LabelTable labels;
  uint64_t recordsRead = 0;
  LogReporter reporter;
  readLabelTable(block, 0, labels, recordsRead, reporter);
  labels.settle();
  // Key 2's record: its offset from the count field stands second in the table.
  const size_t record =
      8 + (size_t{block[16]} << 24 | size_t{block[17]} << 16 | size_t{block[18]} << 8 | block[19]);
  for (size_t at = record + 4; at < record + 8; ++at) block[at] = 0xFF;  // its name's length
  block[record + 8] = 'B';
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels.name(1, block), "B");
  EXPECT_EQ(labels.name(2, block), "c");
}

}  // namespace
}  // namespace tonvert
