#include "cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tonvert {
namespace {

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
      {{"-I", "-i1", "-"}, Request::kConvert, false, false, {"-I", "-i1", "-"}},
      {{"-help", "--Help", "--version=1", "-v", "-H"},
       Request::kConvert,
       false,
       false,
       {"-help", "--Help", "--version=1", "-v", "-H"}},
      // Help and version end the scan, whatever follows.
      {{"--help"}, Request::kHelp, false, false, {}},
      {{"-h", "a.rseq", "--version"}, Request::kHelp, false, false, {}},
      {{"-i", "-d", "--help", "-x"}, Request::kHelp, true, true, {}},
      {{"--version", "--help"}, Request::kVersion, false, false, {}},
      {{"-i", "--version", "a.rseq"}, Request::kVersion, true, false, {}},
      // After the first path they are paths.
      {{"a.rseq", "--help", "-h", "--version"},
       Request::kConvert,
       false,
       false,
       {"a.rseq", "--help", "-h", "--version"}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.options.ignoreJumps, c.ignoreJumps);
    EXPECT_EQ(line.options.extraControllers, c.extraControllers);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(ParseLoopCountTest, TakesOneToThreeDigitsFrom1To100) {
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
    EXPECT_EQ(parseLoopCount(text), expected) << '"' << text << '"';
  }
}

struct LoopScanCase {
  std::vector<std::string_view> args;
  Request request;
  int loops;
  bool loopMarkers;
  std::string_view error;
  std::vector<std::string_view> paths;
};

TEST(ScanCommandLineTest, LoopOptions) {
  const LoopScanCase cases[] = {
      {{"--loops", "3", "a.rseq"}, Request::kConvert, 3, false, "", {"a.rseq"}},
      {{"--loops=04", "--loop-markers", "a.rseq"}, Request::kConvert, 4, true, "", {"a.rseq"}},
      {{"--loop-markers", "-d"}, Request::kConvert, 1, true, "", {}},
      // The last of repeated options wins.
      {{"--loops", "2", "--loops=5"}, Request::kConvert, 5, false, "", {}},
      {{"--loops", "x", "--loops", "2", "a"}, Request::kConvert, 2, false, "", {"a"}},
      // The operand is the next argument, whatever it reads.
      {{"--loops", "--loop-markers", "a"}, Request::kError, 1, false, kLoopCountError, {}},
      {{"--loops"}, Request::kError, 1, false, kLoopCountError, {}},
      {{"--loops="}, Request::kError, 1, false, kLoopCountError, {}},
      {{"--loops", "0", "a"}, Request::kError, 1, false, kLoopCountError, {}},
      {{"--loops=101"}, Request::kError, 1, false, kLoopCountError, {}},
      {{"--loops", "1", "-i", "a"}, Request::kError, 1, false, kLoopsWithIgnoreError, {}},
      {{"-i", "--loops=2"}, Request::kError, 2, false, kLoopsWithIgnoreError, {}},
      {{"-i", "--loops", "0"}, Request::kError, 1, false, kLoopCountError, {}},
      {{"-i", "--loop-markers", "a"}, Request::kConvert, 1, true, "", {"a"}},
      // Help and version come before every error; after the first path
      // the options are paths.
      {{"--loops", "0", "--help"}, Request::kHelp, 1, false, "", {}},
      {{"-i", "--loops", "2", "--version"}, Request::kVersion, 2, false, "", {}},
      {{"a", "--loops", "0"}, Request::kConvert, 1, false, "", {"a", "--loops", "0"}},
      {{"--Loops", "2"}, Request::kConvert, 1, false, "", {"--Loops", "2"}},
  };
  for (const LoopScanCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = scanCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.options.loops, c.loops);
    EXPECT_EQ(line.options.loopMarkers, c.loopMarkers);
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.paths, c.paths);
  }
}

}  // namespace
}  // namespace tonvert
