/*
 * Checks the command line scan by feeding argument lists to scanCommandLine and comparing the
 * CommandLine it returns with what a table row expects. Further tables do the same for
 * outputNameFor and parseLoopCount, and a last test holds kOptions against the text of the manual.
 * The argument views in the tables point at string literals, so the paths of a scan can still be
 * compared after it returns. The manual's location comes from the macro TONVERT_MANUAL, which the
 * build has to define.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonvert {
namespace {

// Turns "no error" into an empty string, so that a table row states a faultless command line as
// "". The message is returned as a copy, which stays valid when the CommandLine was a temporary,
// as in firstError(scanCommandLine(args)).
std::string firstError(const CommandLine& line) {
  const CommandLineError* error = line.firstError();
  return error ? error->message : "";
}

// The fields are filled by position, and the two bools stand side by side: swapping them in a row
// still compiles. There is no field for an error, since every row here expects none.
struct ScanCase {
  std::vector<std::string_view> args;
  Request request;
  bool ignoreJumps;
  // Turned on by "-d", as ignoreJumps is by "-i".
  bool extraControllers;
  std::vector<std::string_view> paths;
};

TEST(ScanCommandLineTest, OptionsStandOnlyBeforeTheFirstPath) {
  // In {"-d", "a.rseq", "-i", "-d"} the first "-d" is applied, "a.rseq" ends the options, and the
  // later "-i" is a path, so ignoreJumps stays false. An empty argument is a path too and ends the
  // options just the same. Of two "--" only the first is dropped: {"-i", "--", "--help", "--"}
  // leaves the paths "--help" and "--".
  const ScanCase cases[] = {
      {{"-i", "-d"}, Request::kConvert, true, true, {}},
      {{"-i", "-i", "-d", "x.rseq"}, Request::kConvert, true, true, {"x.rseq"}},
      {{"-d", "a.rseq", "-i", "-d"}, Request::kConvert, false, true, {"a.rseq", "-i", "-d"}},
      // Options are matched byte for byte.
      {{"-I", "-i1", "-x"}, Request::kConvert, false, false, {"-I", "-i1", "-x"}},
      {{"-help", "--Help", "--version=1", "-v", "-H"},
       Request::kConvert,
       false,
       false,
       {"-help", "--Help", "--version=1", "-v", "-H"}},
      {{"", "-i"}, Request::kConvert, false, false, {"", "-i"}},
      // Help and version: the first asked for, wherever among the options.
      {{"--help"}, Request::kHelp, false, false, {}},
      {{"-h", "--version"}, Request::kHelp, false, false, {}},
      {{"-i", "-d", "--help", "-x"}, Request::kHelp, true, true, {"-x"}},
      {{"--version", "--help"}, Request::kVersion, false, false, {}},
      {{"-i", "--version", "a.rseq"}, Request::kVersion, true, false, {"a.rseq"}},
      // After the first path, and after "--", they are paths.
      {{"a.rseq", "--help", "-h", "--version"},
       Request::kConvert,
       false,
       false,
       {"a.rseq", "--help", "-h", "--version"}},
      {{"-i", "--", "--help", "--"}, Request::kConvert, true, false, {"--help", "--"}},
      {{"--"}, Request::kConvert, false, false, {}},
  };
  for (const ScanCase& c : cases) {
    // Adds the argument list to the message of a failure below it. The EXPECT macros do not stop
    // the loop, so one run can report several rows, and this tells them apart.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.options.ignoreJumps, c.ignoreJumps);
    EXPECT_EQ(line.options.extraControllers, c.extraControllers);
    EXPECT_EQ(line.paths, c.paths);
    // Naming no file is no error of the scan: {"--"} ends with empty paths and no message.
    EXPECT_EQ(firstError(line), "");
  }
}

// Operands: the next argument whatever it reads, or "--name=VALUE"; the last
// of a repeated option wins, "--log", "--log-append" and "--no-log" being one.
TEST(ScanCommandLineTest, OperandsAndRepeats) {
  // outputDir and outputFile are neighbours of one type, as are quiet and noClobber, so a row with
  // the two exchanged compiles and fails only when run.
  struct Case {
    std::vector<std::string_view> args;
    std::string outputDir, outputFile;
    LogMode logMode;
    std::string logPath;
    bool quiet, noClobber;
    std::vector<std::string_view> paths;
  };
  // In {"--output-dir=out", "-o", "-q", "a"} the "-o" takes "-q" as its operand: the folder
  // changes from "out" to "-q", and quiet stays false. Likewise "--output" takes "--", which then
  // does not end the options, so the "--log" after it still counts. "--output=x=y.mid" is split at
  // its first "=", which leaves the operand "x=y.mid".
  const Case cases[] = {
      {{"-o", "out", "a"}, "out", "", LogMode::kReplace, "tonvert.log.txt", false, false, {"a"}},
      {{"--output-dir=out", "-o", "-q", "a"},
       "-q",
       "",
       LogMode::kReplace,
       "tonvert.log.txt",
       false,
       false,
       {"a"}},
      {{"--output", "--", "--log", "-n", "a"},
       "",
       "--",
       LogMode::kReplace,
       "-n",
       false,
       false,
       {"a"}},
      {{"--output=x=y.mid", "a"},
       "",
       "x=y.mid",
       LogMode::kReplace,
       "tonvert.log.txt",
       false,
       false,
       {"a"}},
      {{"--log", "l", "--no-log", "-q", "a"}, "", "", LogMode::kNone, "l", true, false, {"a"}},
      {{"--no-log", "--log-append=l", "--quiet", "--no-clobber"},
       "",
       "",
       LogMode::kAppend,
       "l",
       true,
       true,
       {}},
      {{"--log-append", "l", "--log", "m", "-n", "a", "b"},
       "",
       "",
       LogMode::kReplace,
       "m",
       false,
       true,
       {"a", "b"}},
      // An unknown long option with "=" is a file name.
      {{"--quiet=1", "-q"},
       "",
       "",
       LogMode::kReplace,
       "tonvert.log.txt",
       false,
       false,
       {"--quiet=1", "-q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(firstError(line), "");
    EXPECT_EQ(line.outputDir, c.outputDir);
    EXPECT_EQ(line.outputFile, c.outputFile);
    EXPECT_EQ(line.logMode, c.logMode);
    // Compared under LogMode::kNone as well: after "--log l --no-log" the path is still "l". Code
    // that uses logPath therefore has to look at logMode first.
    EXPECT_EQ(line.logPath, c.logPath);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.noClobber, c.noClobber);
    EXPECT_EQ(line.paths, c.paths);
  }
}

// The first error in argument order is the one reported, with or without a
// file named; help and the version are still recognised.
TEST(ScanCommandLineTest, ErrorsInArgumentOrder) {
  // A conflict has a place in the argument order as well. In {"--output", "x", "a", "b", "--log"}
  // the one about "--output" comes before the missing operand of "--log", while in {"--log=",
  // "--output", "x", "a", "b"} the faulty "--log=" stands first and is reported. When "--output"
  // meets both "-o" and a second file, the message about one file is the one expected.
  const struct {
    std::vector<std::string_view> args;
    // The exact line, newline included, so a change of wording in the scan needs the same change
    // here.
    std::string error;
  } cases[] = {
      {{"-o"}, "tonvert: -o needs a folder\n"},
      {{"--output-dir"}, "tonvert: --output-dir needs a folder\n"},
      {{"--output-dir="}, "tonvert: --output-dir needs a folder\n"},
      {{"-i", "--output"}, "tonvert: --output needs a file\n"},
      {{"--log"}, "tonvert: --log needs a file\n"},
      {{"--log-append=", "a"}, "tonvert: --log-append needs a file\n"},
      {{"--output", "x", "a", "b"}, "tonvert: --output takes one file\n"},
      {{"--output", "x", "-o", "d", "a"}, "tonvert: --output and -o exclude each other\n"},
      {{"-o", "d", "--output", "x", "a", "b"}, "tonvert: --output takes one file\n"},
      {{"-", "a"}, "tonvert: - must be the only file\n"},
      {{"a", "-"}, "tonvert: - must be the only file\n"},
      {{"--", "-", "-"}, "tonvert: - must be the only file\n"},
      {{"-o", "d", "-"}, "tonvert: - writes to standard output, not with -o or --output\n"},
      {{"--output=x", "--", "-"},
       "tonvert: - writes to standard output, not with -o or --output\n"},
      {{"--log", "-", "-"}, "tonvert: --log - and - both need standard error\n"},
      {{"--log-append=-", "--", "-"}, "tonvert: --log - and - both need standard error\n"},
      // Only the last of a repeated option counts, its operand too.
      {{"--log", "l", "--log="}, "tonvert: --log needs a file\n"},
      {{"--no-log", "--log-append="}, "tonvert: --log-append needs a file\n"},
      {{"-o", "d", "--output-dir="}, "tonvert: --output-dir needs a folder\n"},
      // An earlier operand error comes before a later conflict.
      {{"--output", "x", "a", "b", "--log"}, "tonvert: --output takes one file\n"},
      {{"--log=", "--output", "x", "a", "b"}, "tonvert: --log needs a file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    // An error leaves the request alone; it is found through firstError, not through request.
    EXPECT_EQ(line.request, Request::kConvert);
    EXPECT_EQ(firstError(line), c.error);
  }
  // A faulty operand given before a valid repeat is no error.
  for (const std::vector<std::string_view>& args :
       std::vector<std::vector<std::string_view>>{{"--log=", "--log", "x", "a"},
                                                  {"--log=", "--no-log"},
                                                  {"--log-append=", "--log=l"},
                                                  {"-o", "", "--output-dir", "d"},
                                                  {"--output=", "--output", "f", "a"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The repeat need not be spelled the same. "--no-log" clears the fault of "--log=" because the
    // log options count as one, and "--output-dir d" clears that of "-o" with an empty operand
    // because both are names of one option.
    EXPECT_EQ(firstError(scanCommandLine(args)), "");
  }
  // Here "--help" is the operand of "--log", so no help is asked for.
  EXPECT_EQ(scanCommandLine({"--log", "--help"}).request, Request::kConvert);
  // Two files with "--output" are an error, yet the request for the version is still recorded, and
  // it takes precedence over the error.
  EXPECT_EQ(scanCommandLine({"--output", "x", "--version", "a", "b"}).request, Request::kVersion);
}

// The modes that make RSEQ files: one mode at a time, none of conversion's
// own options, --force and --loop-cc only where they mean something, and
// standard input may go to a file named by --output.
TEST(ScanCommandLineTest, ModesThatMakeSequences) {
  // Where a mode clashes with another mode or with an option of conversion, the message names the
  // two in the order they were given: "--json" before "--assemble", but "--from-midi" before "-d".
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--assemble", "--from-midi", "a"},
       "tonvert: --assemble and --from-midi exclude each other\n"},
      {{"--from-midi", "--list", "a"}, "tonvert: --from-midi and --list exclude each other\n"},
      {{"--json", "--assemble", "a"}, "tonvert: --json and --assemble exclude each other\n"},
      {{"-i", "--assemble", "a"}, "tonvert: -i and --assemble exclude each other\n"},
      {{"--from-midi", "-d", "a"}, "tonvert: --from-midi and -d exclude each other\n"},
      {{"--from-midi", "--loops", "2", "a"},
       "tonvert: --from-midi and --loops exclude each other\n"},
      {{"--loop-markers", "--from-midi", "a"},
       "tonvert: --loop-markers and --from-midi exclude each other\n"},
      {{"--force", "--assemble", "-n", "a"}, "tonvert: --force and -n exclude each other\n"},
      {{"--force", "a"}, "tonvert: --force goes with --assemble or --from-midi\n"},
      {{"--loop-cc", "--assemble", "a"}, "tonvert: --loop-cc goes with --from-midi\n"},
      {{"--assemble", "-o", "d", "-"},
       "tonvert: - writes to standard output or --output, not with -o\n"},
      {{"--assemble", "--output", "x", "a", "b"}, "tonvert: --output takes one file\n"},
      {{"--assemble", "--output", "x", "-"}, ""},
      {{"--from-midi", "--loop-cc", "--force", "-o", "d", "-n", "a"},
       "tonvert: --force and -n exclude each other\n"},
      {{"--from-midi", "--loop-cc", "--force", "-o", "d", "a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The rows that expect "" show what is allowed. "--output x" with "-" passes under
    // "--assemble", although the same pair is an error in plain conversion.
    EXPECT_EQ(firstError(scanCommandLine(c.args)), c.error);
  }
}

TEST(OutputNameForTest, EachModeNamesItsOutputs) {
  // Conversion drops whatever extension there is, while the other modes drop only their own
  // endings: "song.TXT" becomes "song.rseq", but "song.list" becomes "song.list.rseq". ".txt" has
  // nothing before the ending and so keeps it, and the ".txt" in "in.txt/song" belongs to the
  // folder, not to the end of the name.
  const struct {
    Mode mode;
    std::string_view input, output;
  } cases[] = {
      {Mode::kConvert, "music/song.rseq", "music/song.mid"},
      {Mode::kConvert, "song", "song.mid"},
      {Mode::kAssemble, "song.txt", "song.rseq"},
      {Mode::kAssemble, "song.TXT", "song.rseq"},
      {Mode::kAssemble, "song.list", "song.list.rseq"},
      {Mode::kAssemble, ".txt", ".txt.rseq"},
      {Mode::kAssemble, "in.txt/song", "in.txt/song.rseq"},
      {Mode::kFromMidi, "a/song.mid", "a/song.rseq"},
      {Mode::kFromMidi, "song.Midi", "song.rseq"},
      {Mode::kFromMidi, "song.smf", "song.smf.rseq"},
      {Mode::kFromMidi, "song.rseq", "song.rseq.rseq"},
  };
  for (const auto& c : cases) EXPECT_EQ(outputNameFor(c.mode, c.input), c.output) << c.input;
}

TEST(ParseLoopCountTest, TakesOneToThreeDigitsFrom1To100) {
  // Length and value are separate limits: "007" is three digits worth 7 and passes, "0001" is
  // worth 1 but has four digits, and "101" is short enough but too large. Signs and blanks are
  // refused, not skipped as strtol would do.
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"1", 1},
      {"2", 2},
      {"99", 99},
      {"100", 100},
      {"007", 7},
      {"01", 1},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"101", std::nullopt},
      {"999", std::nullopt},
      {"0001", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"1e2", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic three
  };
  for (const auto& [text, expected] : cases) {
    // The quotes make an empty text or a blank at either end visible in the failure message.
    EXPECT_EQ(parseLoopCount(text), expected) << '"' << text << '"';
  }
}

TEST(ScanCommandLineTest, LoopOptions) {
  // Expected for a missing or empty operand as well as for one out of range.
  const std::string countError = "tonvert: --loops takes a number from 1 to 100\n";
  // This text is the same whichever option came first. Giving "--loops" at all is what clashes
  // with "-i": "--loops 1" is refused too, though 1 is also the value without the option.
  const std::string excludeError = "tonvert: --loops and -i exclude each other\n";
  const struct {
    std::vector<std::string_view> args;
    Request request;
    // Stays 1 when the operand is refused, as in {"--loops", "0", "a"}. The scan goes on after
    // such a fault and still collects the path "a".
    int loops;
    bool loopMarkers;
    std::string error;
    std::vector<std::string_view> paths;
  } cases[] = {
      {{"--loops", "3", "a.rseq"}, Request::kConvert, 3, false, "", {"a.rseq"}},
      {{"--loops=04", "--loop-markers", "a.rseq"}, Request::kConvert, 4, true, "", {"a.rseq"}},
      {{"--loop-markers", "-d"}, Request::kConvert, 1, true, "", {}},
      // The last of repeated options wins.
      {{"--loops", "2", "--loops=5"}, Request::kConvert, 5, false, "", {}},
      {{"--loops", "x", "--loops", "2", "a"}, Request::kConvert, 2, false, "", {"a"}},
      // The operand is the next argument, whatever it reads.
      {{"--loops", "--loop-markers", "a"}, Request::kConvert, 1, false, countError, {"a"}},
      {{"--loops"}, Request::kConvert, 1, false, countError, {}},
      {{"--loops="}, Request::kConvert, 1, false, countError, {}},
      {{"--loops", "0", "a"}, Request::kConvert, 1, false, countError, {"a"}},
      {{"--loops=101"}, Request::kConvert, 1, false, countError, {}},
      {{"--loops", "1", "-i", "a"}, Request::kConvert, 1, false, excludeError, {"a"}},
      {{"-i", "--loops=2"}, Request::kConvert, 2, false, excludeError, {}},
      {{"-i", "--loops", "0"}, Request::kConvert, 1, false, countError, {}},
      {{"-i", "--loop-markers", "a"}, Request::kConvert, 1, true, "", {"a"}},
      // In argument order with the other errors.
      {{"--loops", "0", "--log"}, Request::kConvert, 1, false, countError, {}},
      {{"--log=", "--loops", "0"},
       Request::kConvert,
       1,
       false,
       "tonvert: --log needs a file\n",
       {}},
      // Help and version come before every error; after the first path the
      // options are paths.
      {{"--loops", "0", "--help"}, Request::kHelp, 1, false, countError, {}},
      {{"-i", "--loops", "2", "--version"}, Request::kVersion, 2, false, excludeError, {}},
      {{"a", "--loops", "0"}, Request::kConvert, 1, false, "", {"a", "--loops", "0"}},
      {{"--Loops", "2"}, Request::kConvert, 1, false, "", {"--Loops", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.options.loops, c.loops);
    EXPECT_EQ(line.options.loopMarkers, c.loopMarkers);
    // Checked for help and version too: {"--loops", "0", "--help"} yields kHelp and still holds
    // the error. The scan keeps both, and the caller has to look at request before it reports an
    // error.
    EXPECT_EQ(firstError(line), c.error);
    EXPECT_EQ(line.paths, c.paths);
  }
}

// Each name of each option stands as a word of a formatting line (".B",
// ".BR", ".BI") in the manual's OPTIONS section, where "\-" is "-".
TEST(OptionTableTest, TheManualNamesEveryOption) {
  std::ifstream manual(TONVERT_MANUAL);
  // An assertion that ends the test, since without the manual each name would fail below and hide
  // the cause.
  ASSERT_TRUE(manual) << TONVERT_MANUAL;
  std::set<std::string> words;
  bool inOptions = false;
  for (std::string line; std::getline(manual, line);) {
    // Every section heading sets this anew, so names in other sections do not count. The heading
    // must read exactly ".SH OPTIONS"; one with anything after it closes the section.
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (!inOptions || !line.starts_with(".B")) continue;
    // Each pass removes one backslash and keeps its "-", so "\-\-log" ends as "--log". This has to
    // come before the split, because the words are stored as they then stand.
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
    std::istringstream split(line);
    // Only white space separates words, so a comma or a font change attached to a name in the
    // manual makes it a different word. The macro name itself is stored too, which does not
    // matter, as no option is called ".B".
    for (std::string word; split >> word;) words.insert(word);
  }
  // Reports a missing or renamed section once, instead of once for each option name.
  ASSERT_FALSE(words.empty());
  // A row added to kOptions needs all its names in the manual before this test passes.
  for (const OptionRow& row : kOptions) {
    std::istringstream names{std::string(row.names)};
    // Splits at commas and skips the blank after each: "-o, --output-dir" gives "-o" and
    // "--output-dir".
    for (std::string name; std::getline(names >> std::ws, name, ',');) {
      // A set holds a word once at most, so 1 means that the name is present, however often the
      // manual repeats it.
      EXPECT_EQ(words.count(name), 1u) << name;
    }
  }
}

}  // namespace
}  // namespace tonvert
