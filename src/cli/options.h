// The command line: [options] [--] file ... . An argument is an option only
// while no file has been named: the first argument that is no option, and
// every argument after it, is a file name ("--" ends the options without
// being one). An option's operand is the next argument, whatever it reads; a
// long option also takes "--name=VALUE". The last of a repeated option wins.
// Errors are collected during the whole scan; the run reports the first in
// argument order, unless help or the version was asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"
#include "tonvert/tonvert.h"

namespace tonvert {

inline constexpr std::string_view kUsage =
    "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
    "-i - ignore jump commands\n";

inline constexpr std::string_view kHelp =
    "Usage: tonvert [options] [--] file.rseq ...\n"
    "Converts each RSEQ file into a Standard MIDI File (song.rseq gives song.mid).\n"
    "  -i                    mark jump commands, do not follow them\n"
    "  -d                    write controller events for the optional commands\n"
    "  -o, --output-dir DIR  write the outputs under DIR, keeping the inputs' folders\n"
    "  --output FILE         write the output of the one input file to FILE\n"
    "  --log FILE            write the log to FILE instead of tonvert.log.txt\n"
    "  --log-append FILE     append the log to FILE, keeping what it holds\n"
    "  --no-log              write no log\n"
    "  -q, --quiet           show only files with something to say, without Track OK lines\n"
    "  -n, --no-clobber      keep an output that exists; do not convert its input\n"
    "  --loops N             play each loop N times, 1 to 100 (a backwards jump is followed)\n"
    "  --loop-markers        mark each loop with loopStart and loopEnd marker events\n"
    "  --                    end the options: every argument after it is a file\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "A file named - is read from standard input and its MIDI file written to standard\n"
    "output; the progress lines then go to standard error.\n";

// What the run does. Help and the version are printed instead of any error.
enum class Request { kConvert, kHelp, kVersion };

enum class LogMode { kReplace, kAppend, kNone };

// An error found by the scan, at the argument it belongs to.
struct CommandLineError {
  size_t position = 0;
  std::string message;  // the whole line, "tonvert: ...\n"
};

struct CommandLine {
  Request request = Request::kConvert;
  Options options;
  bool quiet = false;
  bool noClobber = false;
  std::string outputDir;  // "-o": empty when not given
  size_t outputDirAt = 0;
  std::string outputFile;  // "--output": empty when not given
  size_t outputFileAt = 0;
  size_t ignoreJumpsAt = 0;  // the last "-i"
  size_t loopsAt = 0;        // the last "--loops" (0: none)
  LogMode logMode = LogMode::kReplace;
  std::string logPath = "tonvert.log.txt";
  size_t logAt = 0;  // where the log option stands (0: none)
  // The file names and the argument position of the first.
  std::vector<std::string_view> paths;
  size_t firstPathAt = 0;
  std::vector<CommandLineError> errors;

  // True when the one file named is "-": standard input to standard output.
  bool streams() const { return paths.size() == 1 && paths[0] == "-"; }
  void addError(size_t position, std::string message);
  // The error to report, or nullptr.
  const CommandLineError* firstError() const;
};

// `args` excludes the program name; positions count from 1.
CommandLine scanCommandLine(const std::vector<std::string_view>& args);

// The operand of "--loops": one to three ASCII digits (leading zeros
// allowed) that loopsAllowed.
std::optional<int> parseLoopCount(std::string_view text);

}  // namespace tonvert
