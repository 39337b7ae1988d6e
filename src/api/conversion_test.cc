#include "api/conversion.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "support/rseq_builder.h"
#include "support/rseq_samples.h"

namespace tonvert {
namespace {

class Collect : public Reporter {
 public:
  void print(std::string_view text) override { printed.append(text); }
  void log(std::string_view text) override { logged.append(text); }
  std::string printed, logged;
};

class FakeInput : public InputSource {
 public:
  explicit FakeInput(std::span<const uint8_t> bytes) : bytes(bytes) {}
  Outcome read(std::span<const uint8_t>& read) override {
    if (outcome == Outcome::kDone) read = bytes;
    return outcome;
  }
  void release() override { released = true; }
  std::span<const uint8_t> bytes;  // what the next read gives
  Outcome outcome = Outcome::kDone;
  bool released = false;
};

// An output whose step `failing` comes to `outcome`; the others go through.
class FakeOutput : public Output {
 public:
  enum Step { kRefuse, kLocate, kOpen, kCommit, kNone };
  Outcome refuse() override { return at(kRefuse); }
  Outcome locate(std::string_view midiPath, std::string_view& shown) override {
    shown = midiPath;
    return at(kLocate);
  }
  Outcome open() override { return at(kOpen); }
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override {
    if (throws) throw std::bad_alloc();
    committed = !pieces.empty();
    return at(kCommit);
  }
  void release() override { released = true; }

  Step failing = kNone;
  Outcome outcome = Outcome::kDone;
  bool throws = false;
  bool committed = false;
  bool released = false;

 private:
  Outcome at(Step step) const { return step == failing ? outcome : Outcome::kDone; }
};

// Each outcome, at the step that meets it: its two lines end what is said of
// the file, the "Writing to" line comes only once the output is located,
// and only an output kept because it exists is no failure.
TEST(ConvertInputTest, EachOutcomeSaysItsLinesOnce) {
  const std::vector<uint8_t> rseq = testing::featureSamples().at(0).rseq;
  const struct {
    FakeOutput::Step step;  // kNone: the input's read
    Outcome outcome;
    std::string printed, logged;
    bool writing, decoded, converted;
  } cases[] = {
      {FakeOutput::kRefuse, Outcome::kTerminal,
       "  Standard output is a terminal, no MIDI written\n",
       "  Standard output is a terminal, no MIDI written\n", false, false, false},
      {FakeOutput::kNone, Outcome::kCannotOpenInput, "  Couldn't open file\n", "  Failed\n", false,
       false, false},
      {FakeOutput::kNone, Outcome::kTooLarge, "  File too large (4 GiB or more)\n", "  Too large\n",
       false, false, false},
      {FakeOutput::kLocate, Outcome::kIsTheInput, "  Output would overwrite the input\n",
       "  Target is the input file\n", false, false, false},
      {FakeOutput::kLocate, Outcome::kWrittenEarlier,
       "  Output would overwrite an output of this run\n", "  Target written earlier in this run\n",
       false, false, false},
      {FakeOutput::kLocate, Outcome::kExistsKept, "  Output exists, not replaced\n",
       "  Target exists, kept\n", false, false, true},
      {FakeOutput::kOpen, Outcome::kCannotOpen, "  Cannot open output Midi file\n",
       "  Can't open target\n", true, false, false},
      {FakeOutput::kCommit, Outcome::kCannotWrite, "  Cannot write output Midi file\n",
       "  Can't write target\n", true, true, false},
      {FakeOutput::kCommit, Outcome::kExistsKept, "  Output exists, not replaced\n",
       "  Target exists, kept\n", true, true, true},
      {FakeOutput::kCommit, Outcome::kDone, "", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome) * 10 + c.step);
    FakeInput input(rseq);
    FakeOutput output;
    if (c.step == FakeOutput::kNone) {
      input.outcome = c.outcome;
    } else {
      output.failing = c.step;
      output.outcome = c.outcome;
    }
    ConverterState state;
    Collect reporter;
    EXPECT_EQ(convertInput(input, output, "song.rseq", {}, state, reporter), c.converted);
    EXPECT_TRUE(reporter.printed.ends_with(c.printed)) << reporter.printed;
    EXPECT_TRUE(reporter.logged.ends_with(c.logged)) << reporter.logged;
    EXPECT_EQ(reporter.logged.find("  Writing to song.mid\n") != std::string::npos, c.writing);
    EXPECT_EQ(reporter.printed.find("  Track 00 OK\n") != std::string::npos, c.decoded);
    EXPECT_EQ(output.committed, c.decoded);
  }
}

// An input in memory of 4 GiB is refused before its container is read: the
// pages are reserved, never touched.
TEST(ConvertInputTest, RefusesAnInputOfFourGibibytes) {
  const size_t size = kMaxInputSize + 1;
  void* pages =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) GTEST_SKIP() << "no room for 4 GiB of address space";
  FakeInput input(std::span<const uint8_t>(static_cast<const uint8_t*>(pages), size));
  FakeOutput output;
  ConverterState state;
  Collect reporter;
  EXPECT_FALSE(convertInput(input, output, "big.rseq", {}, state, reporter));
  EXPECT_EQ(reporter.printed, "  File too large (4 GiB or more)\n");
  EXPECT_EQ(reporter.logged, "  Too large\n");
  ::munmap(pages, size);
}

// Out of memory, the input and the output give back what they hold before
// the message, and the same state converts the next file.
TEST(ConvertInputTest, OutOfMemoryFailsThatFileAlone) {
  const std::vector<uint8_t> rseq = testing::featureSamples().at(0).rseq;
  ConverterState state;
  FakeInput input(rseq);
  FakeOutput hungry;
  hungry.throws = true;
  Collect reporter;
  EXPECT_FALSE(convertInput(input, hungry, "song.rseq", {}, state, reporter));
  EXPECT_TRUE(input.released);
  EXPECT_TRUE(hungry.released);
  EXPECT_TRUE(reporter.printed.ends_with("  Track 00 OK\n  Not enough memory\n"))
      << reporter.printed;
  EXPECT_TRUE(reporter.logged.ends_with("\n  Not enough memory\n"));

  FakeOutput next;
  Collect nextReporter;
  EXPECT_TRUE(convertInput(input, next, "song.rseq", {}, state, nextReporter));
  EXPECT_TRUE(next.committed);
  Collect fresh;
  FakeOutput alone;
  ConverterState freshState;
  convertInput(input, alone, "song.rseq", {}, freshState, fresh);
  EXPECT_EQ(nextReporter.printed, fresh.printed);
  EXPECT_EQ(nextReporter.logged, fresh.logged);
}

// A buffer that grew past kKeptBytes for one file, in any slot, and the
// input's, are given back before the next file is read; smaller storage is
// kept and reused. The next file converts as it does alone.
TEST(ConvertInputTest, GivesBackWhatAFileGrewPastTheKeptBytes) {
  // 250,000 notes held until one long wait: slot 0's events and held notes
  // and the input each take more than 1 MiB.
  testing::StreamBuilder held;
  for (uint32_t i = 0; i < 250'000; ++i) held.note(static_cast<uint8_t>(i % 128), 100, 1u << 20);
  held.wait(1u << 21).end();
  const std::vector<uint8_t> large = testing::buildRseq(held.build());
  const std::vector<uint8_t> small = testing::featureSamples().at(0).rseq;
  const auto largest = [](const TrackState& track) {
    return std::max(track.eventBytes.capacity(), track.heldNotes.largestStorage());
  };

  ConverterState state;
  FakeInput input(large);
  FakeOutput output;
  Collect reporter;
  ASSERT_TRUE(convertInput(input, output, "large.rseq", {}, state, reporter));
  ASSERT_GT(large.size(), kKeptBytes);
  ASSERT_GT(state.tracks[0].eventBytes.capacity(), kKeptBytes);
  ASSERT_GT(state.tracks[0].heldNotes.largestStorage(), kKeptBytes);

  input.bytes = small;
  Collect afterLarge;
  EXPECT_TRUE(convertInput(input, output, "song.rseq", {}, state, afterLarge));
  EXPECT_TRUE(input.released);
  for (const TrackState& track : state.tracks) {
    EXPECT_LE(largest(track), kKeptBytes) << "slot " << int{track.index};
  }
  Collect alone;
  ConverterState freshState;
  EXPECT_TRUE(convertInput(input, output, "song.rseq", {}, freshState, alone));
  EXPECT_EQ(afterLarge.printed, alone.printed);
  EXPECT_EQ(afterLarge.logged, alone.logged);

  // The same small file again: slot 0 writes into the storage it had.
  const uint8_t* kept = state.tracks[0].eventBytes.data();
  ASSERT_NE(kept, nullptr);
  input.released = false;
  Collect again;
  EXPECT_TRUE(convertInput(input, output, "song.rseq", {}, state, again));
  EXPECT_FALSE(input.released);
  EXPECT_EQ(state.tracks[0].eventBytes.data(), kept);
}

}  // namespace
}  // namespace tonvert
