#include "api/convert_file.h"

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
  void print(Event, std::string_view text) override { printed.append(text); }
  void log(std::string_view text) override { logged.append(text); }
  std::string printed, logged;
};

// An output whose step `failing` comes to `outcome`; the others go through.
class FakeOutput : public Output {
 public:
  enum Step { kOpen, kPut, kCommit, kNone };
  Outcome open() override { return at(kOpen); }
  bool put(uint64_t, std::span<const std::span<const uint8_t>> pieces) override {
    if (throws) throw std::bad_alloc();
    committed = !pieces.empty();
    return failing != kPut;
  }
  Outcome commit(uint64_t) override { return at(kCommit); }
  void release() override { released = true; }

  Step failing = kNone;
  Outcome outcome = Outcome::kDone;
  bool throws = false;
  bool committed = false;
  bool released = false;

 private:
  Outcome at(Step step) const { return step == failing ? outcome : Outcome::kDone; }
};

bool convertSong(std::span<const uint8_t> rseq, Output& output, Reporter& reporter,
                 Storage& storage, Placement placement = {Outcome::kDone, "song.mid"}) {
  return convertFile(rseq, {}, placement, output, reporter, storage);
}

// Each outcome, at the step that meets it: its two lines end what is said of
// the file, the "Writing to" line comes only once the output is placed, and
// only an output kept because it exists is no failure.
TEST(ConvertFileTest, EachOutcomeSaysItsLinesOnce) {
  const std::vector<uint8_t> rseq = testing::featureSamples().at(0).rseq;
  const struct {
    FakeOutput::Step step;  // kNone: the placement's outcome
    Outcome outcome;
    std::string printed, logged;
    bool writing, decoded, converted;
  } cases[] = {
      {FakeOutput::kNone, Outcome::kIsTheInput, "  Output would overwrite the input\n",
       "  Target is the input file\n", false, false, false},
      {FakeOutput::kNone, Outcome::kWrittenEarlier,
       "  Output would overwrite an output of this run\n", "  Target written earlier in this run\n",
       false, false, false},
      {FakeOutput::kNone, Outcome::kExistsKept, "  Output exists, not replaced\n",
       "  Target exists, kept\n", false, false, true},
      {FakeOutput::kOpen, Outcome::kCannotOpen, "  Cannot open output Midi file\n",
       "  Can't open target\n", true, false, false},
      {FakeOutput::kPut, Outcome::kCannotWrite, "  Cannot write output Midi file\n",
       "  Can't write target\n", true, true, false},
      {FakeOutput::kCommit, Outcome::kCannotWrite, "  Cannot write output Midi file\n",
       "  Can't write target\n", true, true, false},
      {FakeOutput::kCommit, Outcome::kExistsKept, "  Output exists, not replaced\n",
       "  Target exists, kept\n", true, true, true},
      {FakeOutput::kCommit, Outcome::kDone, "", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome) * 10 + c.step);
    FakeOutput output;
    Placement placement{Outcome::kDone, "song.mid"};
    if (c.step == FakeOutput::kNone) {
      placement.outcome = c.outcome;
    } else {
      output.failing = c.step;
      output.outcome = c.outcome;
    }
    Storage storage;
    Collect reporter;
    EXPECT_EQ(convertSong(rseq, output, reporter, storage, placement), c.converted);
    EXPECT_TRUE(reporter.printed.ends_with(c.printed)) << reporter.printed;
    EXPECT_TRUE(reporter.logged.ends_with(c.logged)) << reporter.logged;
    EXPECT_EQ(reporter.logged.find("  Writing to song.mid\n") != std::string::npos, c.writing);
    EXPECT_EQ(reporter.printed.find("  Track 00 OK\n") != std::string::npos, c.decoded);
    EXPECT_EQ(output.committed, c.decoded);
  }
}

// An input in memory of 4 GiB is refused before its container is read: the
// pages are reserved, never touched.
TEST(ConvertFileTest, RefusesAnInputOfFourGibibytes) {
  const size_t size = kMaxInputSize + 1;
  void* pages =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) GTEST_SKIP() << "no room for 4 GiB of address space";
  FakeOutput output;
  Storage storage;
  Collect reporter;
  EXPECT_FALSE(convertSong(std::span<const uint8_t>(static_cast<const uint8_t*>(pages), size),
                           output, reporter, storage));
  EXPECT_EQ(reporter.printed, "  File too large (4 GiB or more)\n");
  EXPECT_EQ(reporter.logged, "  Too large\n");
  ::munmap(pages, size);
}

// Out of memory, the output gives back what it holds before the message,
// and the same storage converts the next file as it converts alone.
TEST(ConvertFileTest, OutOfMemoryFailsThatFileAlone) {
  const std::vector<uint8_t> rseq = testing::featureSamples().at(0).rseq;
  Storage storage;
  FakeOutput hungry;
  hungry.throws = true;
  Collect reporter;
  EXPECT_FALSE(protect(
      reporter, [&] { return convertSong(rseq, hungry, reporter, storage); },
      [&] {
        storage = Storage();
        hungry.release();
      }));
  EXPECT_TRUE(hungry.released);
  EXPECT_TRUE(reporter.printed.ends_with("  Track 00 OK\n  Not enough memory\n"))
      << reporter.printed;
  EXPECT_TRUE(reporter.logged.ends_with("\n  Not enough memory\n"));

  FakeOutput next;
  Collect nextReporter;
  EXPECT_TRUE(convertSong(rseq, next, nextReporter, storage));
  EXPECT_TRUE(next.committed);
  Collect fresh;
  FakeOutput alone;
  Storage freshStorage;
  convertSong(rseq, alone, fresh, freshStorage);
  EXPECT_EQ(nextReporter.printed, fresh.printed);
  EXPECT_EQ(nextReporter.logged, fresh.logged);
}

// A buffer that grew past kKeptBytes for one file, in any slot, is given
// back before the next file; smaller storage is kept and reused. The next
// file converts as it does alone.
TEST(ConvertFileTest, GivesBackWhatAFileGrewPastTheKeptBytes) {
  // 250,000 notes held until one long wait: slot 0's events and held notes
  // each take more than 1 MiB.
  testing::StreamBuilder held;
  for (uint32_t i = 0; i < 250'000; ++i) held.note(static_cast<uint8_t>(i % 128), 100, 1u << 20);
  held.wait(1u << 21).end();
  const std::vector<uint8_t> large = testing::buildRseq(held.build());
  const std::vector<uint8_t> small = testing::featureSamples().at(0).rseq;
  const auto largest = [](const TrackState& track) {
    return std::max(track.eventBytes.capacity(), track.heldNotes.largestStorage());
  };

  Storage storage;
  FakeOutput output;
  Collect reporter;
  ASSERT_TRUE(convertSong(large, output, reporter, storage));
  ASSERT_GT((*storage.tracks)[0].eventBytes.capacity(), kKeptBytes);
  ASSERT_GT((*storage.tracks)[0].heldNotes.largestStorage(), kKeptBytes);

  storage.giveBackLarge();
  for (const TrackState& track : *storage.tracks) {
    EXPECT_LE(largest(track), kKeptBytes) << "slot " << int{track.index};
  }
  Collect afterLarge;
  EXPECT_TRUE(convertSong(small, output, afterLarge, storage));
  Collect alone;
  Storage freshStorage;
  EXPECT_TRUE(convertSong(small, output, alone, freshStorage));
  EXPECT_EQ(afterLarge.printed, alone.printed);
  EXPECT_EQ(afterLarge.logged, alone.logged);

  // The same small file again: slot 0 writes into the storage it had.
  const uint8_t* kept = (*storage.tracks)[0].eventBytes.data();
  ASSERT_NE(kept, nullptr);
  storage.giveBackLarge();
  Collect again;
  EXPECT_TRUE(convertSong(small, output, again, storage));
  EXPECT_EQ((*storage.tracks)[0].eventBytes.data(), kept);
}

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

}  // namespace
}  // namespace tonvert
