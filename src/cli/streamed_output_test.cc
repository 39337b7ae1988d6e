#include "cli/streamed_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "rseq/container.h"
#include "rseq/converter_state.h"
#include "rseq/report.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"

namespace tonvert {
namespace {

using testing::buildRseq;
using testing::SampleFile;
using testing::StreamBuilder;

class QuietReporter : public Reporter {
 public:
  void print(std::string_view) override {}
  void log(std::string_view) override {}
};

std::vector<uint8_t> readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

StreamBuilder& notes(StreamBuilder& s, int count) {
  for (int i = 0; i < count; ++i) s.note(static_cast<uint8_t>(60 + i), 100, 10).wait(12);
  return s;
}

// Slot 1 is started again by slot 2 after it settled.
std::vector<uint8_t> restartedSlot() {
  StreamBuilder s;
  s.openTrack(1, "one").openTrack(2, "two");
  notes(s, 5).end();
  notes(s.here("one"), 5).end();
  notes(s.here("two"), 3).openTrack(1, "again");
  notes(s, 3).end();
  notes(s.here("again"), 2).end();
  return buildRseq(s.build());
}

// Slot 1 is started by slot 2, and so runs after it.
std::vector<uint8_t> slotOutOfTurn() {
  StreamBuilder s;
  s.openTrack(2, "two");
  notes(s, 4).end();
  notes(s.here("two").openTrack(1, "one"), 4).end();
  notes(s.here("one"), 4).end();
  return buildRseq(s.build());
}

// A track that starts its own slot again, after a command that lets its
// bytes settle.
std::vector<uint8_t> selfRestart() {
  StreamBuilder s;
  notes(s, 6).program(5).openTrack(0, "again");
  notes(s.here("again"), 3).end();
  return buildRseq(s.build());
}

std::vector<uint8_t> convertedWhole(const std::vector<uint8_t>& rseq) {
  ConverterState state;
  QuietReporter reporter;
  std::string output;
  std::vector<uint8_t> midi;
  if (readContainer(state, rseq, "x.rseq", reporter, output)) {
    decodeSequence(state, rseq, RunOptions{}, reporter, midi);
  }
  return midi;
}

// With its bytes settling into the file as they are decoded, from a few on,
// a file comes out as converted whole: in place when its slots settle in
// file order, read back and written anew when a track starts a slot again or
// one out of turn.
TEST(StreamedOutputTest, GivesTheFileConvertedWhole) {
  std::vector<SampleFile> files = testing::featureSamples();
  files.push_back({"restarted-slot", restartedSlot()});
  files.push_back({"slot-out-of-turn", slotOutOfTurn()});
  files.push_back({"self-restart", selfRestart()});
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    files.push_back({"random-" + std::to_string(seed), testing::randomSequence(seed)});
  }
  const std::string target =
      ::testing::TempDir() + "tonvert-streamed-test-" + std::to_string(::getpid()) + ".mid";
  BackgroundWriter writer;
  ConverterState state;  // used again, as by a batch
  for (const SampleFile& file : files) {
    const std::vector<uint8_t> expected = convertedWhole(file.rseq);
    if (expected.empty()) continue;
    for (const size_t settleFrom : {size_t{1}, size_t{16}, size_t{300}}) {
      QuietReporter reporter;
      std::string output;
      ASSERT_TRUE(readContainer(state, file.rseq, "x.rseq", reporter, output));
      ReplacementFile replacement;
      ASSERT_TRUE(replacement.create(target));
      StreamedOutput streamed(writer, replacement, settleFrom);
      decodeTracks(state, file.rseq, RunOptions{}, reporter, &streamed);
      ASSERT_TRUE(streamed.commit(state.tracks)) << file.name;
      EXPECT_TRUE(readBack(target) == expected) << file.name << ", settling from " << settleFrom;
    }
  }
  ::unlink(target.c_str());
}

// Two tracks that start each other's slot again, 16 times each, leave in
// the temporary no more than about their output: whether the slot started
// again was written last (its room is written over) or another slot was
// written after it (what settles then is kept in memory).
TEST(StreamedOutputTest, TemporaryHoldsNoDiscardedRuns) {
  StreamBuilder lastWritten;
  notes(lastWritten.here("zero"), 30).openTrack(1, "one").end();
  notes(lastWritten.here("one"), 30).openTrack(0, "zero").end();
  StreamBuilder writtenAfter;  // the program change lets slot 1's notes settle first
  notes(writtenAfter.here("zero"), 30).openTrack(1, "one").end();
  notes(writtenAfter.here("one"), 30).program(5).openTrack(0, "zero").end();
  const std::string target =
      ::testing::TempDir() + "tonvert-streamed-test-" + std::to_string(::getpid()) + ".mid";
  BackgroundWriter writer;
  for (const StreamBuilder* stream : {&lastWritten, &writtenAfter}) {
    const std::vector<uint8_t> rseq = buildRseq(stream->build());
    const std::vector<uint8_t> expected = convertedWhole(rseq);
    ConverterState state;
    QuietReporter reporter;
    std::string output;
    ASSERT_TRUE(readContainer(state, rseq, "x.rseq", reporter, output));
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.create(target));
    StreamedOutput streamed(writer, replacement, 16);
    decodeTracks(state, rseq, RunOptions{}, reporter, &streamed);
    ASSERT_TRUE(writer.finish());
    struct stat temporary;
    ASSERT_EQ(::fstat(replacement.descriptor(), &temporary), 0);
    EXPECT_LE(static_cast<uint64_t>(temporary.st_size), 2 * expected.size());
    ASSERT_TRUE(streamed.commit(state.tracks));
    EXPECT_TRUE(readBack(target) == expected);
  }
  ::unlink(target.c_str());
}

// A write that fails is reported once, by the next finish().
TEST(BackgroundWriterTest, ReportsAFailedWrite) {
  BackgroundWriter writer;
  ByteBuffer bytes;
  bytes.append(reinterpret_cast<const uint8_t*>("MTrk"), 4);
  writer.write(-1, 0, std::move(bytes));
  EXPECT_FALSE(writer.finish());
  EXPECT_TRUE(writer.finish());
  EXPECT_EQ(writer.spare().size(), 0u);
}

}  // namespace
}  // namespace tonvert
