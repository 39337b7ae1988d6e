// The command line: [-i] [-d] file ... . An argument is an option only when it
// stands before the first path and is exactly "-i", "-d", "-h", "--help" or
// "--version"; everything from the first other argument on is a path.
#pragma once

#include <string_view>
#include <vector>

#include "rseq/converter_state.h"

namespace tonvert {

inline constexpr std::string_view kUsage =
    "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
    "-i - ignore jump commands\n";

// What the run does. "-h", "--help" and "--version" end the scan: the run then
// prints the usage text or the version and converts nothing.
enum class Request { kConvert, kHelp, kVersion };

struct CommandLine {
  Request request = Request::kConvert;
  RunOptions options;
  std::vector<std::string_view> paths;
};

// `args` excludes the program name.
CommandLine scanCommandLine(const std::vector<std::string_view>& args);

}  // namespace tonvert
