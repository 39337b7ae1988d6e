#include "rseq/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rseq/container.h"
#include "support/rseq_builder.h"

namespace tonvert {
namespace {

class LineReporter : public Reporter {
 public:
  void print(Event, std::string_view text) override { printed += text; }
  void log(std::string_view text) override { logged += text; }
  std::string printed;
  std::string logged;
};

// The layout is the one the tests' builder makes by hand, field by field, and
// the container reads it back: the stream's place and every label, with no
// warning.
TEST(StandardRseqTest, MatchesTheBuilderAndReadsBack) {
  const std::vector<std::vector<testing::LabelRecord>> cases = {
      {}, {{0, "start"}}, {{3, ""}, {1, std::string("a\0b", 3)}, {2, "chorus"}}};
  for (const size_t streamSize : {0, 1, 3, 4, 7}) {
    const std::vector<uint8_t> stream(streamSize, 0xFF);
    for (const auto& records : cases) {
      std::vector<NamedPlace> labels;
      for (const auto& record : records) labels.push_back({record.key, record.name});
      const auto file = writeStandardRseq(stream, labels);
      ASSERT_TRUE(file);
      EXPECT_EQ(*file, testing::buildRseq(stream, records)) << streamSize;
      EXPECT_EQ(file->size(), standardRseqSize(streamSize, labels));

      LineReporter reporter;
      const Container container = readContainer(*file, reporter);
      EXPECT_TRUE(container.decodable);
      EXPECT_EQ(container.sequenceBase, 28u);
      EXPECT_EQ(reporter.printed, "");
      EXPECT_EQ(reporter.logged.find("WARNING"), std::string::npos) << reporter.logged;
      ASSERT_EQ(container.labels.size(), records.size());
    }
  }
}

// The file's size field and the DATA block's size are 32 bits.
TEST(StandardRseqTest, SizeCountsEveryByteTheFieldsMustHold) {
  EXPECT_EQ(standardRseqSize(UINT32_MAX - 28, {}), uint64_t{UINT32_MAX} + 1);
  EXPECT_EQ(standardRseqSize(UINT32_MAX - 32, {}), UINT32_MAX - 3);
}

}  // namespace
}  // namespace tonvert
