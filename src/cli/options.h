// The command line: [-i] [-d] [--loops N] [--loop-markers] file ... . An
// argument is an option only when it stands before the first path and is
// exactly "-i", "-d", "-h", "--help", "--version", "--loops" (its operand
// the next argument), "--loops=N" or "--loop-markers"; everything from the
// first other argument on is a path.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "rseq/converter_state.h"

namespace tonvert {

inline constexpr std::string_view kUsage =
    "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
    "-i - ignore jump commands\n";

// What "-h" and "--help" print: the usage text and the looping options.
inline constexpr std::string_view kHelp =
    "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
    "-i - ignore jump commands\n"
    "--loops N - play each loop N times, 1 to 100 (tonvert --loops 2 song.rseq)\n"
    "--loop-markers - mark loops loopStart and loopEnd (tonvert --loop-markers song.rseq)\n";

inline constexpr std::string_view kLoopCountError =
    "tonvert: --loops takes a number from 1 to 100\n";
inline constexpr std::string_view kLoopsWithIgnoreError =
    "tonvert: --loops and -i exclude each other\n";

// What the run does. "-h", "--help" and "--version" end the scan: the run then
// prints the help text or the version and converts nothing. kError: `error`
// says why the run converts nothing.
enum class Request { kConvert, kHelp, kVersion, kError };

struct CommandLine {
  Request request = Request::kConvert;
  RunOptions options;
  std::vector<std::string_view> paths;
  std::string_view error;  // for kError: the message, line end included
};

// `args` excludes the program name.
CommandLine scanCommandLine(const std::vector<std::string_view>& args);

// The operand of "--loops": one to three ASCII digits (leading zeros
// allowed) whose value is 1 to kMaxLoops.
std::optional<int> parseLoopCount(std::string_view text);

}  // namespace tonvert
