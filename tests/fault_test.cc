// Faults around the real executable, each in a temporary folder: outputs
// that cannot be written, an input that would be its own output, a working
// directory without a log, inputs that are no RSEQ files or too large, and
// resource bombs and a file that runs out of memory under a memory limit.
//
// Permissions block nothing for root, so when the tests run as root the
// converter runs as "nobody" (through limited_run), from a copy in the
// temporary folder that nobody may execute.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "support/conversion_check.h"
#include "support/midi_check.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace tonvert::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A song of `notes` notes in one track.
Bytes songOf(int notes) {
  StreamBuilder s;
  for (int i = 0; i < notes; ++i) s.note(static_cast<uint8_t>(40 + i % 40), 100, 20).wait(24);
  return buildRseq(s.end().build());
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string midiFault(const Bytes& midi) {
  CheckedMidi file;
  return checkMidiFile(midi, file);
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asNobody_ = ::geteuid() == 0;
    if (asNobody_ && ::getpwnam("nobody") == nullptr)
      GTEST_SKIP() << "running as root without a user nobody";
    fs::permissions(folder_.path(), fs::perms(0755));
    fs::create_directory(folder_.path() / "bin");
    fs::copy_file(TONVERT_BINARY, folder_.path() / "bin/tonvert");
    fs::permissions(folder_.path() / "bin/tonvert", fs::perms(0755));
    makeFolder("work");
  }

  // A folder that the converter may write to (until a test says otherwise).
  void makeFolder(const std::string& name) const {
    fs::create_directory(folder_.path() / name);
    fs::permissions(folder_.path() / name, fs::perms(0777));
  }
  void readOnly(const std::string& name) const {
    fs::permissions(folder_.path() / name, fs::perms(0555));
  }

  // The names in a folder, sorted, without the conversion log.
  std::vector<std::string> listing(const std::string& name) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path() / name)) {
      if (entry.path().filename() != "tonvert.log.txt")
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the converter in `workingFolder` (relative paths resolve there).
  ProcessResult tonvert(const std::vector<std::string>& args, ProcessOptions options = {},
                        uint64_t memoryLimit = 0, const std::string& workingFolder = "work") const {
    std::vector<std::string> argv = {TONVERT_LIMITED_RUN};
    if (memoryLimit != 0) argv.insert(argv.end(), {"--memory", std::to_string(memoryLimit)});
    if (asNobody_) argv.insert(argv.end(), {"--user", "nobody"});
    argv.push_back(folder_ / "bin/tonvert");
    argv.insert(argv.end(), args.begin(), args.end());
    options.workingDirectory = folder_ / workingFolder;
    options.timeoutSeconds = 60;
    ProcessResult result = runProcess(argv, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.standardError, "");
    return result;
  }

  TempFolder folder_;
  bool asNobody_ = false;
};

// Track 1 calls a passage 100 times whose label has an 8 MiB name, so that
// its buffer would grow far past a memory limit of 256 MiB, though not past
// the event byte bound.
struct Hungry {
  Bytes rseq;
  uint32_t passage;  // its stream offset
};
Hungry hungrySequence() {
  StreamBuilder s;
  s.openTrack(1, "hungry").volume(1).end().here("hungry");
  for (int i = 0; i < 100; ++i) s.call("passage");
  s.end().here("passage").ret();
  return {buildRseq(s.build(), {{s.offsetOf("passage"), std::string(8u << 20, 'n')}}),
          s.offsetOf("passage")};
}

bool contains(const std::string& text, const std::string& line) {
  return text.find(line) != std::string::npos;
}

// Tracks in slots 0 to `tracks` - 1, each of `notes` notes.
Bytes tracksOf(int tracks, int notes) {
  StreamBuilder s;
  for (int slot = 1; slot < tracks; ++slot) {
    s.openTrack(static_cast<uint8_t>(slot), "track " + std::to_string(slot));
  }
  for (int slot = 0; slot < tracks; ++slot) {
    if (slot > 0) s.here("track " + std::to_string(slot));
    for (int i = 0; i < notes; ++i) s.note(static_cast<uint8_t>(40 + i % 40), 100, 20).wait(24);
    s.end();
  }
  return buildRseq(s.build());
}

// An output that cannot be written: exit status 2, the failure on standard
// output after the last track's line, no temporary left, the old file as it
// was, and the batch goes on. Tracks of 320 KB are written as they end: the
// write of one fails, or of the second.
TEST_F(FaultTest, UnwritableOutputFailsAndLeavesTheOldFileAlone) {
  struct Case {
    const char* name;
    bool readOnlyFolder;
    std::optional<uint64_t> fileSizeLimit;
    Bytes song;
    const char* failure;
  };
  const Case cases[] = {
      {"read-only folder", true, std::nullopt, songOf(1000), ":\n  Cannot open output Midi file\n"},
      {"write failing part-way", false, 4096, songOf(1000),
       "  Track 00 OK\n  Cannot write output Midi file\n"},  // about 8 KB of MIDI
      {"a track written as it ends failing", false, 4096, tracksOf(1, 40'000),
       "  Track 00 OK\n  Cannot write output Midi file\n"},
      {"the second track written as it ends failing", false, 400'000, tracksOf(3, 40'000),
       "  Track 02 OK\n  Cannot write output Midi file\n"},
  };
  ConversionResult good;
  ASSERT_EQ(checkConversion(fuzzInput(false, false, songOf(3)), good), "");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = "out-" + std::to_string(n++);
    makeFolder(out);
    folder_.write(out + "/song.rseq", c.song);
    folder_.write(out + "/song.mid", good.midi);
    folder_.write("work/next.rseq", songOf(2));
    if (c.readOnlyFolder) readOnly(out);
    ProcessOptions options;
    options.fileSizeLimit = c.fileSizeLimit;

    const ProcessResult run = tonvert({"../" + out + "/song.rseq", "next.rseq"}, options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardOutput, c.failure + std::string("next.rseq:\n")))
        << run.standardOutput;
    EXPECT_EQ(listing(out), (std::vector<std::string>{"song.mid", "song.rseq"}));
    EXPECT_EQ(folder_.read(out + "/song.mid"), good.midi);
    EXPECT_TRUE(contains(run.standardOutput, "next.rseq:\n  Track 00 OK\n")) << run.standardOutput;
    EXPECT_EQ(midiFault(folder_.read("work/next.mid")), "");
  }
}

// An input whose derived output is the input itself, by its name or through
// a link, is refused before anything is written.
TEST_F(FaultTest, InputThatWouldBeItsOwnOutputIsRefusedUntouched) {
  const Bytes song = songOf(4);
  folder_.write("work/x.mid", song);
  folder_.write("work/linked.rseq", song);
  fs::create_symlink("linked.rseq", folder_.path() / "work/linked.mid");
  for (const std::string input : {"x.mid", "linked.rseq"}) {
    SCOPED_TRACE(input);
    const std::vector<std::string> before = listing("work");
    const ProcessResult run = tonvert({input});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardOutput, "  Output would overwrite the input\n"))
        << run.standardOutput;
    EXPECT_EQ(folder_.read("work/" + input), song);
    EXPECT_EQ(listing("work"), before);
  }
}

TEST_F(FaultTest, ReadOnlyWorkingDirectoryStillConverts) {
  makeFolder("songs");
  folder_.write("songs/song.rseq", songOf(5));
  readOnly("work");
  const ProcessResult run = tonvert({"../songs/song.rseq"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(contains(run.standardOutput, "  Cannot create tonvert.log.txt, no log is written\n"))
      << run.standardOutput;
  EXPECT_EQ(midiFault(folder_.read("songs/song.mid")), "");
  EXPECT_FALSE(fs::exists(folder_.path() / "work/tonvert.log.txt"));
}

// What is no RSEQ file is refused with its line and exit status 2, writes no
// output, and the next file of the batch still converts.
TEST_F(FaultTest, InputsThatAreNoRseqFilesAreRefused) {
  std::mt19937 random(4);
  Bytes noise(4096);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  fs::create_directory(folder_.path() / "work/folder.rseq");
  folder_.write("work/empty.rseq", {});
  folder_.write("work/one.rseq", {'R'});
  folder_.write("work/noise.rseq", noise);
  folder_.write("work/good.rseq", songOf(2));
  const struct {
    const char* input;
    const char* line;
  } cases[] = {
      {"folder.rseq", "  Couldn't open file\n"},
      {"missing.rseq", "  Couldn't open file\n"},
      {"empty.rseq", "Invalid RSEQ file (bad RSEQ chunk)\n"},
      {"one.rseq", "Invalid RSEQ file (bad RSEQ chunk)\n"},
      {"noise.rseq", "Invalid RSEQ file (bad RSEQ chunk)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const ProcessResult run = tonvert({c.input, "good.rseq"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(contains(run.standardOutput, std::string(c.input) + ":\n" + c.line))
        << run.standardOutput;
    EXPECT_TRUE(contains(run.standardOutput, "good.rseq:\n  Track 00 OK\n")) << run.standardOutput;
    const std::string output = fs::path(c.input).replace_extension(".mid").string();
    EXPECT_FALSE(fs::exists(folder_.path() / "work" / output));
  }
}

// A valid container around random command bytes converts as far as it goes:
// the executable writes the very file the in-memory conversion gives, and its
// exit status says whether a track was cut short.
TEST_F(FaultTest, RandomCommandStreamsConvertAsFarAsTheyGo) {
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    Bytes stream(64 + random() % 4000);
    for (uint8_t& byte : stream) byte = static_cast<uint8_t>(random());
    const Bytes rseq = buildRseq(stream);
    const bool ignoreJumps = i & 1;
    const bool extraControllers = i & 2;
    ConversionResult expected;
    ASSERT_EQ(checkConversion(fuzzInput(ignoreJumps, extraControllers, rseq), expected), "");
    folder_.write("work/song.rseq", rseq);
    std::vector<std::string> args;
    if (ignoreJumps) args.push_back("-i");
    if (extraControllers) args.push_back("-d");
    args.push_back("song.rseq");

    const ProcessResult run = tonvert(args);
    EXPECT_EQ(run.exitStatus, expected.complete ? 0 : 2) << run.standardOutput;
    EXPECT_EQ(folder_.read("work/song.mid"), expected.midi);
  }
}

// Each bomb finishes under a memory limit far below what a naive converter
// would take, with a valid MIDI file, the exit status of its outcome and a
// log within its cap.
// AddressSanitizer reserves far more address space than any such limit, so
// these run in the release build only.
TEST_F(FaultTest, ResourceBombsFinishUnderAMemoryLimit) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  constexpr uint64_t kMemoryLimit = 256ull << 20;
  for (const ResourceBomb& bomb : resourceBombs()) {
    SCOPED_TRACE(bomb.name);
    folder_.write("work/bomb.rseq", bomb.rseq);
    const ProcessResult run = tonvert({"bomb.rseq"}, {}, kMemoryLimit);
    EXPECT_EQ(run.exitStatus, bomb.outcome == BombOutcome::kComplete ? 0 : 2);
    EXPECT_TRUE(contains(run.standardOutput, bomb.expectedLine + "\n"))
        << run.standardOutput.substr(0, 2000);
    EXPECT_EQ(midiFault(folder_.read("work/bomb.mid")), "");
    // The log's own cap: 16 MiB + 64 bytes per input byte.
    EXPECT_LE(fs::file_size(folder_.path() / "work/tonvert.log.txt"),
              (16u << 20) + 64 * bomb.rseq.size() + 1024);
  }
}

// A file whose conversion runs out of memory fails alone: what its tracks
// said before stays, "Not enough memory" follows on standard output and in
// the log, no temporary is left, and the next file converts. Track 1 calls a
// passage 100 times whose label has an 8 MiB name, so its buffer would grow
// far past the memory limit, though not past the event byte bound.
TEST_F(FaultTest, FileThatRunsOutOfMemoryFailsAlone) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  constexpr uint64_t kMemoryLimit = 256ull << 20;
  const auto [hungry, passage] = hungrySequence();
  // The event byte bound lies past the memory limit: memory runs out first.
  ASSERT_GT(eventByteLimit(hungry.size()), kMemoryLimit);
  folder_.write("work/hungry.rseq", hungry);
  folder_.write("work/next.rseq", songOf(2));
  ConversionResult next;
  ASSERT_EQ(checkConversion(fuzzInput(false, false, songOf(2)), next), "");

  const ProcessResult run = tonvert({"hungry.rseq", "next.rseq"}, {}, kMemoryLimit);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput,
            "hungry.rseq:\n  Track 00 OK\n  Not enough memory\nnext.rseq:\n  Track 00 OK\n");
  const std::string log = text(folder_.read("work/tonvert.log.txt"));
  const size_t nextAt = log.find("next.rseq:\n");
  ASSERT_NE(nextAt, std::string::npos) << log.substr(0, 2000);
  const std::string hungryLog = log.substr(0, nextAt);
  char lastCall[64];
  std::snprintf(lastCall, sizeof lastCall, "  Trk 01: Call to 0x%X\n  Not enough memory\n",
                kStreamStart + passage);
  EXPECT_TRUE(hungryLog.ends_with(lastCall))
      << hungryLog.substr(hungryLog.size() - std::min<size_t>(hungryLog.size(), 500));
  EXPECT_TRUE(contains(hungryLog, "  Trk 00 OK\n"));
  EXPECT_EQ(listing("work"), (std::vector<std::string>{"hungry.rseq", "next.mid", "next.rseq"}));
  EXPECT_EQ(folder_.read("work/next.mid"), next.midi);
}

// Every mode turns exhausted memory into that file's outcome and goes on:
// between two small songs, one whose conversion runs out (the hungry file
// above). Beside it, one whose labels' names overlap, so that they would add
// up to 14 GB: its facts and listing show the labels that fit their
// allowance, say how many they leave out, and stay within 64 bytes per input
// byte and 1 MiB, under the same limit.
TEST_F(FaultTest, EveryModeSaysNotEnoughMemoryForThatFileAlone) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  constexpr uint64_t kMemoryLimit = 256ull << 20;
  folder_.write("work/hungry.rseq", hungrySequence().rseq);
  // 60,000 records one after another, each name running over the records
  // after it to the end of the file.
  constexpr uint32_t kRecords = 60'000;
  FileBuilder table;
  table.be32(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) table.be32(4 + 4 * kRecords + 8 * i);
  for (uint32_t i = 0; i < kRecords; ++i) table.be32(i).be32(8 * (kRecords - i - 1));
  folder_.write("work/names.rseq",
                container({dataBlock(songOf(2)), block("LABL", 8 + table.size(), table.bytes())}));
  folder_.write("work/song.rseq", songOf(2));

  const uint64_t namesSize = folder_.read("work/names.rseq").size();
  const struct {
    const char* mode;
    std::string hungry, names;  // what each of them gives
  } cases[] = {
      {"--json", "\"status\":\"not enough memory\",\"reason\":\"Not enough memory\"",
       "\"labels_cut\":true"},
      {"--info", "hungry.rseq: not enough memory: Not enough memory\n", " labels not shown\n"},
      {"--list", "; file hungry.rseq\n; Not enough memory\n", " labels not shown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string alone = tonvert({c.mode, "song.rseq"}).standardOutput;
    const ProcessResult run =
        tonvert({c.mode, "song.rseq", "hungry.rseq", "names.rseq", "song.rseq"}, {}, kMemoryLimit);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.standardOutput.starts_with(alone)) << run.standardOutput.substr(0, 300);
    EXPECT_TRUE(run.standardOutput.ends_with(alone));
    EXPECT_TRUE(contains(run.standardOutput, c.hungry)) << run.standardOutput.substr(0, 2000);
    EXPECT_TRUE(contains(run.standardOutput, c.names));
    const ProcessResult names = tonvert({c.mode, "names.rseq"}, {}, kMemoryLimit);
    EXPECT_EQ(names.exitStatus, 0);
    EXPECT_TRUE(contains(names.standardOutput, c.names));
    EXPECT_LE(names.standardOutput.size(), 64 * namesSize + (1u << 20));
  }
}

// The listing holds a few bits per stream byte, not its lines: four million
// one-byte commands, whose lines held whole took over 256 MB, are listed
// under a limit of 48 MiB.
TEST_F(FaultTest, ListingWritesAsItGoes) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  constexpr uint32_t kCommands = 4'000'000;
  std::vector<uint8_t> stream(kCommands, 0xFD);  // returns with no call: each reads on
  stream.push_back(0xFF);
  folder_.write("work/long.rseq", buildRseq(stream));

  const ProcessResult run = tonvert({"--list", "long.rseq"}, {}, 48ull << 20);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'),
            kCommands + 7);  // the file's line, 3 directives, the end, the padding, .end_stream
  char last[80];
  std::snprintf(last, sizeof last, "%06X  FD  return\n%06X  FF  end\n.align 4\n.end_stream\n",
                kCommands - 1, kCommands);
  EXPECT_TRUE(run.standardOutput.ends_with(last))
      << run.standardOutput.substr(run.standardOutput.size() - 200);
}

// A batch needs the memory of its largest file, not of its largest ones
// together: each file fills another slot with 36 MB of markers (a passage
// whose label has a 12,000-byte name, called 1,000 times in a loop played 3
// times) and converts alone under the limit; were each slot to keep its
// storage for the next file, the third would need three times as much.
TEST_F(FaultTest, BatchWhoseFilesFillDifferentSlotsNeedsTheMemoryOfOne) {
  if (kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  constexpr uint64_t kMemoryLimit = 96ull << 20;
  std::vector<std::string> args = {"--loops", "3"};
  std::string expected;
  for (int slot = 1; slot <= 3; ++slot) {
    StreamBuilder s;
    s.openTrack(static_cast<uint8_t>(slot), "track").end().here("track").here("loop");
    for (int i = 0; i < 1000; ++i) s.call("passage");
    s.jump("loop").here("passage").ret();
    const std::string name = "slot" + std::to_string(slot) + ".rseq";
    folder_.write("work/" + name,
                  buildRseq(s.build(), {{s.offsetOf("passage"), std::string(12'000, 'n')}}));
    args.push_back(name);
    expected += name + ":\n  Track 00 OK\n  Track 0" + std::to_string(slot) + " OK\n";
  }

  const ProcessResult run = tonvert(args, {}, kMemoryLimit);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, expected);
  EXPECT_GT(3 * fs::file_size(folder_.path() / "work/slot3.mid"), kMemoryLimit);
}

// A file of 4 GiB or more, its offsets past 32 bits, is refused before it is
// read (here a sparse one, under a memory limit where it can be), and the
// files around it convert.
TEST_F(FaultTest, FileOfFourGibibytesIsRefusedUnread) {
  folder_.write("work/a.rseq", songOf(2));
  folder_.write("work/b.rseq", songOf(3));
  const std::string huge = folder_ / "work/huge.rseq";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const bool sized = ::ftruncate(fd, off_t{1} << 32) == 0;
  ::close(fd);
  ASSERT_TRUE(sized);

  const ProcessResult run =
      tonvert({"a.rseq", "huge.rseq", "b.rseq"}, {}, kSanitized ? 0 : 256ull << 20);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput,
            "a.rseq:\n  Track 00 OK\nhuge.rseq:\n  File too large (4 GiB or more)\n"
            "b.rseq:\n  Track 00 OK\n");
  EXPECT_TRUE(
      contains(text(folder_.read("work/tonvert.log.txt")), "huge.rseq:\n  Too large\nb.rseq:\n"));
  EXPECT_EQ(listing("work"),
            (std::vector<std::string>{"a.mid", "a.rseq", "b.mid", "b.rseq", "huge.rseq"}));
  EXPECT_EQ(midiFault(folder_.read("work/a.mid")), "");
  EXPECT_EQ(midiFault(folder_.read("work/b.mid")), "");
}

}  // namespace
}  // namespace tonvert::testing
