#include "cli/log_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/memory_file_system.h"

namespace tonvert {
namespace {

using Fs = testing::MemoryFileSystem;

// The first error the checks find for the command line `args`, run in the
// root of `fs`; "" when there is none.
std::string firstError(Fs& fs, const std::vector<std::string_view>& args) {
  CommandLine line = scanCommandLine(args);
  line.toStandardOutput = line.streams() || line.outputFile == "-";
  std::vector<InputFile> inputs;
  for (size_t i = 0; i < line.paths.size(); ++i) {
    const std::string_view path = line.paths[i];
    inputs.push_back({std::string(path), std::string(keptUnderFolder(path)), line.firstPathAt + i});
  }
  const ConversionLog log(line.logMode, line.logPath, fs);
  checkFiles(line, inputs, log);
  const CommandLineError* error = line.firstError();
  return error ? error->message : "";
}

// The log replaces no input, no output, not the MIDI file on standard output
// and no file that begins as a sequence or a MIDI file does; the checks
// follow links as the log's own walk does.
TEST(LogRulesTest, TheLogReplacesNothingItMustNot) {
  Fs fs;
  fs.file("/song.rseq", "RSEQ");
  fs.file("/song.mid", "MThd");
  fs.file("/out/song.mid", "MThd");
  fs.file("/notes.txt", "hello");
  fs.file("/seq.bin", "RSEQ and more");
  fs.file("/midi.bin", "MThd");
  fs.file("/short.bin", "RSE");
  fs.file("/in.log", "earlier");
  fs.node("/tty", S_IFCHR);
  fs.link("/alias.log", "song.rseq");
  fs.link("/theirs.log", "song.rseq", Fs::kOther);
  fs.link("/to-output.log", "song.mid");
  fs.link("/to-new.log", "other.mid");  // the output of other.rseq, not made yet
  fs.bind(0, "/in.log");
  fs.bind(1, "/tty");
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  for (const Case& c : {
           Case{{"--log", "song.rseq", "song.rseq"},
                "tonvert: the log would replace the input song.rseq\n"},
           Case{{"--log", "alias.log", "song.rseq"},
                "tonvert: the log would replace the input song.rseq\n"},
           Case{{"--log", "in.log", "-"}, "tonvert: the log would replace the input -\n"},
           Case{{"--log", "song.mid", "song.rseq"},
                "tonvert: the log would replace the output song.mid\n"},
           Case{{"--log-append", "to-output.log", "song.rseq"},
                "tonvert: the log would replace the output song.mid\n"},
           Case{{"--log", "to-new.log", "song.rseq", "other.rseq"},
                "tonvert: the log would replace the output other.mid\n"},
           Case{{"-o", "out", "--log", "out/song.mid", "song.rseq"},
                "tonvert: the log would replace the output out/song.mid\n"},
           Case{{"-o", "out", "--log", "out/./song.mid", "song.rseq"},
                "tonvert: the log would replace the output out/song.mid\n"},
           Case{{"--output", "-", "--log", "tty", "song.rseq"},
                "tonvert: the log would go to standard output with the MIDI file\n"},
           Case{{"--output", "-", "--log", "-", "song.rseq"}, ""},  // standard error
           Case{{"--log", "seq.bin", "song.rseq"},
                "tonvert: seq.bin holds a sequence or MIDI file; the log would replace it\n"},
           Case{{"--log", "midi.bin", "song.rseq"},
                "tonvert: midi.bin holds a sequence or MIDI file; the log would replace it\n"},
           Case{{"--log", "short.bin", "song.rseq"}, ""},
           Case{{"--log", "notes.txt", "song.rseq"}, ""},
           Case{{"--log", "missing.log", "song.rseq"}, ""},
           // Another user's link is not followed: the log cannot be made, and
           // replaces nothing.
           Case{{"--log", "theirs.log", "song.rseq"}, ""},
           Case{{"--log", "song.rseq", "--no-log", "song.rseq"}, ""},
           Case{{"--log", "song.rseq"}, ""},  // no file: no log
           Case{{"-o", "notes.txt", "song.rseq"}, "tonvert: notes.txt is not a folder\n"},
           Case{{"-o", "notes.txt/sub", "song.rseq"}, "tonvert: notes.txt/sub is not a folder\n"},
           Case{{"-o", "new/sub", "--log", "new/sub/song.mid", "song.rseq"},
                "tonvert: the log would replace the output new/sub/song.mid\n"},
       }) {
    std::string shown;
    for (std::string_view arg : c.args) shown.append(arg).append(" ");
    SCOPED_TRACE(shown);
    EXPECT_EQ(firstError(fs, c.args), c.error);
    EXPECT_EQ(fs.openHandles(), 0u);
  }
}

// No open of the log waits: a name that was a file when the log was placed
// and is a FIFO without a reader by its first line fails as a FIFO would.
TEST(LogRulesTest, ALogSwappedForAFifoIsNotWaitedOn) {
  Fs fs;
  fs.file("/run.log", "earlier\n");
  ConversionLog log(LogMode::kAppend, "run.log", fs);
  fs.remove("/run.log");
  fs.node("/run.log", S_IFIFO);
  EXPECT_FALSE(log.write("song.rseq:\n"));
  EXPECT_EQ(fs.openHandles(), 0u);
}

// The checks mark the inputs whose output they found missing by its own
// name in the working folder, which is then not looked at again; not under
// -n, which says a file that appears before the decoding.
TEST(LogRulesTest, OutputsFoundMissingAreMarked) {
  struct Case {
    std::vector<std::string_view> args;
    std::vector<bool> marked;
  };
  for (const Case& c : {
           Case{{"a.rseq", "b.rseq", "sub/c.rseq"}, {true, false, false}},
           Case{{"-n", "a.rseq"}, {false}},
           Case{{"-o", "out", "a.rseq"}, {false}},
           Case{{"--output", "x.mid", "a.rseq"}, {true}},
           Case{{"--output", "b.mid", "a.rseq"}, {false}},
           Case{{"--output", "linked.mid", "a.rseq"}, {false}},
       }) {
    SCOPED_TRACE(c.args.back());
    Fs fs;
    for (const char* name : {"/a.rseq", "/b.rseq", "/b.mid", "/sub/c.rseq"}) fs.file(name, "RSEQ");
    fs.link("/linked.mid", "x.mid");
    fs.folder("/out");
    CommandLine line = scanCommandLine(c.args);
    std::vector<InputFile> inputs;
    for (size_t i = 0; i < line.paths.size(); ++i) {
      const std::string_view path = line.paths[i];
      inputs.push_back(
          {std::string(path), std::string(keptUnderFolder(path)), line.firstPathAt + i});
    }
    const ConversionLog log(line.logMode, line.logPath, fs);
    checkFiles(line, inputs, log);
    ASSERT_EQ(line.firstError(), nullptr);
    std::vector<bool> marked;
    for (const InputFile& input : inputs) marked.push_back(input.outputMissing);
    EXPECT_EQ(marked, c.marked);
  }
}

}  // namespace
}  // namespace tonvert
