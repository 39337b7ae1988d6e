#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tonvert {
namespace {

std::string firstError(const CommandLine& line) {
  const CommandLineError* error = line.firstError();
  return error ? error->message : "";
}

struct ScanCase {
  std::vector<std::string_view> args;
  Request request;
  bool ignoreJumps;
  bool extraControllers;
  std::vector<std::string_view> paths;
};

TEST(ScanCommandLineTest, OptionsStandOnlyBeforeTheFirstPath) {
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
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.options.ignoreJumps, c.ignoreJumps);
    EXPECT_EQ(line.options.extraControllers, c.extraControllers);
    EXPECT_EQ(line.paths, c.paths);
    EXPECT_EQ(firstError(line), "");
  }
}

// Operands: the next argument whatever it reads, or "--name=VALUE"; the last
// of a repeated option wins, "--log", "--log-append" and "--no-log" being one.
TEST(ScanCommandLineTest, OperandsAndRepeats) {
  struct Case {
    std::vector<std::string_view> args;
    std::string outputDir, outputFile;
    LogMode logMode;
    std::string logPath;
    bool quiet, noClobber;
    std::vector<std::string_view> paths;
  };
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
    EXPECT_EQ(line.logPath, c.logPath);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.noClobber, c.noClobber);
    EXPECT_EQ(line.paths, c.paths);
  }
}

// The first error in argument order is the one reported, with or without a
// file named; help and the version are still recognised.
TEST(ScanCommandLineTest, ErrorsInArgumentOrder) {
  const struct {
    std::vector<std::string_view> args;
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
      // An earlier operand error comes before a later conflict.
      {{"--output", "x", "a", "b", "--log"}, "tonvert: --output takes one file\n"},
      {{"--log=", "--output", "x", "a", "b"}, "tonvert: --log needs a file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, Request::kConvert);
    EXPECT_EQ(firstError(line), c.error);
  }
  EXPECT_EQ(scanCommandLine({"--log", "--help"}).request, Request::kConvert);
  EXPECT_EQ(scanCommandLine({"--output", "x", "--version", "a", "b"}).request, Request::kVersion);
}

}  // namespace
}  // namespace tonvert
