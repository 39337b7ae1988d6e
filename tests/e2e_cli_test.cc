// The command line, the batch loop, standard output, the conversion log and
// the exit status.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e_fixture.h"

namespace tonvert::testing {
namespace {

using CommandLineTest = E2eTest;

// Built on the first call and shared after that, so all files written from it hold the same bytes.
// Its single track sets the volume and ends, with no jump and no wait.
const Bytes& simpleSong() {
  static const Bytes song = buildRseq(StreamBuilder().volume(100).end().build());
  return song;
}

// Pins the exact text and bytes of one conversion, so a change to a log line, to the order of the
// tracks' lines or to the MIDI encoding shows here.
TEST_F(CommandLineTest, WholeOutputOfATwoTrackFile) {
  StreamBuilder s;
  // Slot 0's opening command and volume fill stream offsets 0 to 6 and its end stands at 7, which
  // puts "one" at 8. There the note and the wait fill 8 to 12 and the end stands at 13. The log's
  // offsets follow from this layout.
  s.openTrack(1, "one").volume(100).end();
  s.here("one").note(60, 100, 48).wait(48).end();
  const Conversion c = convert(buildRseq(s.build()));

  EXPECT_EQ(c.run.exitStatus, 0);
  EXPECT_EQ(c.run.standardOutput, "song.rseq:\n  Track 00 OK\n  Track 01 OK\n");
  // Two kinds of offset meet here: "started from" counts from the start of the file, "End at" from
  // the start of the command stream. Track 01 starts at 0x1C + 8 = 0x24, and its end at 0xD is
  // file offset 0x29. The sizes nest: 14 stream bytes and 12 of DATA header make 26, padded to 28,
  // and 16 of chunk header make 44.
  EXPECT_EQ(c.log,
            "song.rseq:\n"
            "  State reset successfully\n"
            "  Attempting to read RSEQ chunk...\n"
            "  RSEQ chunk OK\n"
            "    Chunk ID          = 0x51455352\n"
            "    Chunk Magic       = 0xFEFF0100\n"
            "    Chunk size        = 44 bytes\n"
            "    Chunk header size = 16 bytes\n"
            "    Chunk block count = 1 blocks\n"
            "  Have DATA chunk\n"
            "    Chunk ID     = 0x41544144\n"
            "    Chunk size   = 28 bytes\n"
            "    Chunk offset = 12 bytes (relative)\n"
            "    Seq. offset  = 28 bytes (absolute)\n"
            "  Writing to song.mid\n"
            "  Begin decoding...\n"
            "  Trk 00 started from 0x1C...\n"
            "  Trk 01 started from 0x24...\n"
            "  Trk 00 End at 0x7.\n"
            "  Trk 00 OK\n"
            "  Trk 01 End at 0xD.\n"
            "  Trk 01 OK\n");
  // Slot 1 plays on channel 1, hence 0x91. The release is a note-on with velocity 0 after 0x30 =
  // 48 ticks. The wait is 48 ticks too, so the end of the track follows the release at delta 0.
  EXPECT_EQ(c.midi,
            midiFileOf({{0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00},
                        {0x00, 0x91, 0x3C, 0x64, 0x30, 0x91, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
  // The whole directory is compared, so a temporary file left behind would fail the test too.
  EXPECT_EQ(listing(), (std::vector<std::string>{"song.mid", "song.rseq", "tonvert.log.txt"}));
}

TEST_F(CommandLineTest, NoArgumentPrintsUsageOnlyAndLeavesTheLog) {
  // The old content must survive, so the usage text has to be printed before the log is created or
  // emptied.
  writeFile("tonvert.log.txt", {'o', 'l', 'd'});
  const ProcessResult run = tonvert({});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.standardOutput,
            "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
            "-i - ignore jump commands\n");
  EXPECT_EQ(log(), "old");
}

// Options without a path make an empty batch, not a usage error: status 0 instead of 1, no usage
// text and no log. Repeating an option is accepted.
TEST_F(CommandLineTest, OptionsAloneDoNothingAndExitZero) {
  const ProcessResult run = tonvert({"-i", "-d", "-i"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_FALSE(exists("tonvert.log.txt"));
}

// Arguments after the first path are paths, and only exact "-i"/"-d" are
// options. The song has a backwards jump, so "-i" shows in the marker text.
TEST_F(CommandLineTest, OptionScan) {
  StreamBuilder s;
  // The two raw bytes come out as controller 0x70 when "-d" is in force, so the track's first
  // event tells whether it was.
  s.here("top").raw({0xB0, 0x40}).jump("top").end();
  const Bytes song = buildRseq(s.build());
  struct Case {
    std::vector<std::string> args;
    std::string stdout;
    std::string jumpMarker;  // empty: song.mid is not expected
    bool controller112;      // "-d" was in force
    int exitStatus;
    std::string hint = {};  // the option meant, for the line on standard error
  };
  // In the last three rows no option takes effect: the jump gets the marker of a plain run, and
  // the status is 2 although song.rseq itself converts.
  const std::vector<Case> cases = {
      {{"song.rseq"}, "song.rseq:\n  Track 00 OK\n", "Jump (backwards, Track End)", false, 0},
      {{"-i", "-d", "song.rseq"},
       "song.rseq:\n  Track 00 OK\n",
       "Jump (backwards, ignored)",
       true,
       0},
      {{"-d", "-i", "-i", "-d", "song.rseq"},
       "song.rseq:\n  Track 00 OK\n",
       "Jump (backwards, ignored)",
       true,
       0},
      {{"song.rseq", "-i"},
       "song.rseq:\n  Track 00 OK\n-i:\n  Couldn't open file\n",
       "Jump (backwards, Track End)",
       false,
       2,
       "-i"},
      {{"-I", "song.rseq"},
       "-I:\n  Couldn't open file\nsong.rseq:\n  Track 00 OK\n",
       "Jump (backwards, Track End)",
       false,
       2,
       "-I"},
      {{"-i1", "song.rseq"},
       "-i1:\n  Couldn't open file\nsong.rseq:\n  Track 00 OK\n",
       "Jump (backwards, Track End)",
       false,
       2,
       "-i1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    writeFile("song.rseq", song);
    // Without this, a run that wrote nothing would pass on the song.mid of the row before.
    std::filesystem::remove(path("song.mid"));
    const std::string hint =
        c.hint.empty() ? ""
                       : "tonvert: no file and no option " + c.hint +
                             " (options come before the first file; see tonvert --help)\n";
    // The third argument is the text expected on standard error, empty for the rows without a
    // hint.
    const ProcessResult run = tonvert(c.args, {}, hint);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.standardOutput, c.stdout);
    const MidiFile midi = readMidiFile(readFile("song.mid"));
    ASSERT_EQ(midi.tracks.size(), 1u);
    EXPECT_EQ(markerTexts(midi.tracks[0]), std::vector<std::string>{c.jumpMarker});
    const Bytes cc112 = {0xB0, 0x70, 0x30};
    // Both sides are booleans, so the controller showing up without "-d" fails just as its absence
    // with "-d" does.
    EXPECT_EQ(midi.tracks[0].events[0].bytes == cc112, c.controller112);
  }
}

// A path that names no regular file is announced and refused; the batch goes
// on with the next path and the exit status reports the refusal.
TEST_F(CommandLineTest, InputsThatAreNotRegularFiles) {
  writeFile("song.rseq", simpleSong());
  std::filesystem::create_directory(path("folder.rseq"));
  // Opening a FIFO to read blocks until a writer comes, so a converter that opened the path before
  // looking at its type would hang here.
  ASSERT_EQ(::mkfifo(path("pipe.rseq").c_str(), 0644), 0);
  for (const std::string input : {"missing.rseq", "folder.rseq", "pipe.rseq", "/dev/null", ""}) {
    SCOPED_TRACE(input);
    const ProcessResult run = tonvert({input, "song.rseq"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, input + ":\n  Couldn't open file\nsong.rseq:\n  Track 00 OK\n");
    // The 22 characters after the path are the colon and line break (2), the "Failed" line (9) and
    // the next heading (11). Nothing else may stand between a refusal and the next file; for
    // "pipe.rseq" the first 31 characters are compared.
    EXPECT_EQ(log().substr(0, input.size() + 22), input + ":\n  Failed\nsong.rseq:\n");
  }
  EXPECT_FALSE(exists("folder.mid"));
  EXPECT_FALSE(exists("pipe.mid"));
}

TEST_F(CommandLineTest, ExitStatusOfABatch) {
  writeFile("good.rseq", simpleSong());
  writeFile("bad.rseq", {'R', 'I', 'F', 'F'});
  Bytes truncated = buildRseq(StreamBuilder().volume(1).build());
  // The stream has no end command, and the cut keeps just the two bytes of the volume command. The
  // data runs out where the next command would start.
  truncated.resize(kStreamStart + 2);
  writeFile("cut.rseq", truncated);
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
  };
  // One failure decides the status wherever it stands in the batch: good files before or after it
  // do not bring it back to 0.
  const std::vector<Case> cases = {
      {{"good.rseq"}, 0},
      {{"good.rseq", "good.rseq"}, 0},
      {{"-i", "good.rseq"}, 0},
      {{"bad.rseq", "good.rseq"}, 2},
      {{"good.rseq", "bad.rseq"}, 2},
      {{"good.rseq", "cut.rseq", "good.rseq"}, 2},
      {{"missing.rseq"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(tonvert(c.args).exitStatus, c.exitStatus);
  }
}

TEST_F(CommandLineTest, EveryRunStartsTheLogAfresh) {
  writeFile("a.rseq", simpleSong());
  writeFile("b.rseq", simpleSong());
  tonvert({"a.rseq", "b.rseq"});
  const std::string both = log();
  EXPECT_EQ(both.find("a.rseq:\n"), 0u);
  EXPECT_NE(both.find("b.rseq:\n"), std::string::npos);

  tonvert({"b.rseq"});
  // The second log must equal b.rseq's section of the first. That shows nothing was appended to
  // the old log, and that a section does not depend on the files before it.
  EXPECT_EQ(log(), both.substr(both.find("b.rseq:\n")));
}

TEST_F(CommandLineTest, LogThatCannotBeCreated) {
  // A directory of that name cannot be opened for writing, whatever rights the user running the
  // test has.
  std::filesystem::create_directory(path("tonvert.log.txt"));
  writeFile("a.rseq", simpleSong());
  writeFile("b.rseq", simpleSong());
  const ProcessResult run = tonvert({"a.rseq", "missing.rseq", "b.rseq"});
  EXPECT_EQ(run.standardOutput,
            "a.rseq:\n"
            "  Cannot create tonvert.log.txt, no log is written\n"
            "  Track 00 OK\n"
            "missing.rseq:\n"
            "  Couldn't open file\n"
            "b.rseq:\n"
            "  Track 00 OK\n");
  // The 2 comes from missing.rseq, not from the log: the last check of this test converts a.rseq
  // alone, still without a log, and expects 0.
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(readFile("a.mid"), readFile("b.mid"));
  EXPECT_EQ(readMidiFile(readFile("a.mid")).tracks.size(), 1u);

  // The notice follows the first path also when that one is refused.
  const ProcessResult second = tonvert({"missing.rseq", "a.rseq"});
  EXPECT_EQ(second.standardOutput,
            "missing.rseq:\n"
            "  Cannot create tonvert.log.txt, no log is written\n"
            "  Couldn't open file\n"
            "a.rseq:\n"
            "  Track 00 OK\n");
  EXPECT_EQ(tonvert({"a.rseq"}).exitStatus, 0);
}

// Nothing of one file reaches the next: labels, tracks and their state.
TEST_F(CommandLineTest, FilesOfABatchAreIndependent) {
  StreamBuilder first;
  // Slots 1 and 2 are never opened and make no MIDI track, hence two tracks below. Were labels
  // carried over, the "Start" at offset 0 would put a marker into second.mid as well.
  first.openTrack(3, "three").raw({0xC5, 0x0C}).end();
  first.here("three").end();
  writeFile("first.rseq", buildRseq(first.build(), {{0, "Start"}}));
  writeFile("second.rseq", buildRseq(StreamBuilder().raw({0xC5, 0x02}).end().build()));

  const ProcessResult run = tonvert({"first.rseq", "second.rseq"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput,
            "first.rseq:\n  Track 00 OK\n  Track 03 OK\nsecond.rseq:\n  Track 00 OK\n");
  EXPECT_EQ(readMidiFile(readFile("first.mid")).tracks.size(), 2u);
  // The 0xC5 command becomes controllers 0x65, 0x64 and 0x06, the last with the operand. The 0x02
  // must be this file's own, not the 0x0C of the file before.
  EXPECT_EQ(readFile("second.mid"), midiFileOf({{0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00,
                                                 0x00, 0xB0, 0x06, 0x02, 0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_EQ(decodingLog(log().substr(log().find("second.rseq:\n"))),
            "  Trk 00 started from 0x1C...\n  Trk 00 End at 0x2.\n  Trk 00 OK\n");
}

// Inputs large enough for buffers of their own, whose memory is given back
// between files, convert in a batch as they do alone.
TEST_F(CommandLineTest, LargeFilesOfABatchConvertAsAlone) {
  const auto large = [](uint8_t lowNote) {
    StreamBuilder s;
    // Each note lasts 10 ticks and the wait after it 12, so it is released before the next one
    // starts. The pitches cycle through 24 values from lowNote up, 40 to 63 for a.rseq.
    for (int i = 0; i < 300'000; ++i) {
      s.note(static_cast<uint8_t>(lowNote + i % 24), 100, 10).wait(12);
    }
    return buildRseq(s.end().build(), {{0, "Start"}});
  };
  writeFile("a.rseq", large(40));
  writeFile("b.rseq", buildRseq(StreamBuilder().note(60, 90, 5).wait(5).end().build()));
  writeFile("c.rseq", large(50));
  ASSERT_EQ(tonvert({"a.rseq", "b.rseq", "c.rseq"}).exitStatus, 0);
  std::vector<std::vector<uint8_t>> batch;
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) batch.push_back(readFile(name));
  // A note makes 8 bytes of MIDI, 4 to strike and 4 to release, so 300,000 notes give about 2.4
  // million, above the 2,097,152 asked for here.
  ASSERT_GT(batch[0].size(), size_t{2} << 20);
  for (int i = 0; i < 3; ++i) {
    const std::string name(1, static_cast<char>('a' + i));
    // This overwrites the batch's .mid file, which is why all three were read into memory first.
    ASSERT_EQ(tonvert({name + ".rseq"}).exitStatus, 0);
    EXPECT_TRUE(readFile(name + ".mid") == batch[i]) << name;
  }
  // Guards the test itself: if both large songs converted to the same bytes, data of a.rseq left
  // over in c.mid could go unnoticed.
  EXPECT_NE(batch[0], batch[2]);
}

// A file takes its tracks as they end (those of 256 KiB or more; every one
// with TONVERT_STREAM_EVERY_TRACK set): tracks that end out of slot order, a
// slot that starts again after it ended and a loop, marked or played twice,
// make the bytes standard output is given whole, and the same lines.
TEST_F(CommandLineTest, TracksPutAsTheyEndMakeWhatStandardOutputGets) {
  // Slot 0 opens slot 3, which opens slot 2, which opens slot 3 again at "again". Each passage has
  // its own pitches (from 40, 50, 60 and 70), so a track stored in the wrong place changes the
  // bytes.
  const auto song = [](int notes) {
    StreamBuilder s;
    const auto play = [&s, notes](uint8_t low) {
      for (int i = 0; i < notes; ++i) s.note(static_cast<uint8_t>(low + i % 12), 100, 10).wait(12);
    };
    s.openTrack(3, "three");
    play(40);
    s.end().here("three").openTrack(2, "two");  // slot 2 runs after slot 3 has ended
    play(50);
    s.end().here("two").openTrack(3, "again");  // slot 3 starts again
    play(60);
    s.end().here("again").here("loop");
    play(70);
    // No end command is needed after this: without --loops the backwards jump ends the track, and
    // with --loops 2 it is followed once and ends the track the second time.
    s.jump("loop");
    return buildRseq(s.build(), {{0, "Start"}});
  };
  for (const bool everyTrack : {false, true}) {
    SCOPED_TRACE(everyTrack ? "every track" : "large tracks");
    if (everyTrack) ::setenv("TONVERT_STREAM_EVERY_TRACK", "1", 1);
    // At 8 bytes a note, 40,000 notes make 320,000 bytes, above the 262,144 of 256 KiB, so each
    // track is large enough by itself. With 20 notes a passage is about 160 bytes, and only the
    // variable makes such tracks go out as they end.
    writeFile("song.rseq", song(everyTrack ? 20 : 40'000));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--loop-markers"}, {"--loops", "2"}}) {
      SCOPED_TRACE(options.empty() ? "" : options[0]);
      std::vector<std::string> args = options;
      args.push_back("song.rseq");
      const ProcessResult toFile = tonvert(args);
      ASSERT_EQ(toFile.exitStatus, 0);
      const Bytes file = readFile("song.mid");
      // Slots 0, 2 and 3 give three tracks, about 960,000 bytes for the large song against the
      // 786,432 required.
      ASSERT_GT(file.size(), everyTrack ? 100u : 3u * (256u << 10));
      // The new options go to the front because an argument after the first path would be taken
      // for a path.
      args.insert(args.begin(), {"--output", "-"});
      // Standard output now carries the MIDI bytes, so the progress lines of the first run are
      // expected on standard error instead, word for word.
      const ProcessResult whole = tonvert(args, {}, toFile.standardOutput);
      EXPECT_TRUE(Bytes(whole.standardOutput.begin(), whole.standardOutput.end()) == file);
    }
    ::unsetenv("TONVERT_STREAM_EVERY_TRACK");
  }
}

}  // namespace
}  // namespace tonvert::testing
