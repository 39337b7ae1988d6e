#include "cli/options.h"

#include <gtest/gtest.h>

#include <string_view>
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

}  // namespace
}  // namespace tonvert
