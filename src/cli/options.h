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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"
#include "tonvert/tonvert.h"

namespace tonvert {

inline constexpr std::string_view kUsage =
    "tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n"
    "-i - ignore jump commands\n";

// What the run does. Help and the version are printed instead of any error.
enum class Request { kConvert, kHelp, kVersion };

enum class LogMode { kReplace, kAppend, kNone };

// The progress line: on a terminal after about a second, from the start, or never.
enum class ProgressMode { kLong, kOn, kOff };

// What is done with each file: converted, looked inside (no file is
// written: --info, --json, --list), or made into an RSEQ file (--assemble
// from a listing's text, --from-midi from a Standard MIDI File).
enum class Mode { kConvert, kInfo, kJson, kList, kAssemble, kFromMidi };

constexpr bool makesSequences(Mode mode) {
  return mode == Mode::kAssemble || mode == Mode::kFromMidi;
}

// The names of a mode's files: the endings -r takes (any case) and the
// ending of its outputs.
struct FileNames {
  std::span<const std::string_view> inputs;
  std::string_view output;
};
const FileNames& fileNamesOf(Mode mode);
// The output of `inputPath` in `mode`: a MIDI file replaces the input's
// extension; an RSEQ file replaces one of the mode's input endings, or is
// appended.
std::string outputNameFor(Mode mode, std::string_view inputPath);
// True when `name` ends in `ending` (lower case ASCII) in any case, and holds
// more than that.
bool endsWithAnyCase(std::string_view name, std::string_view ending);

// An error found by the scan, at the argument it belongs to.
struct CommandLineError {
  size_t position = 0;
  std::string message;  // the whole line, "tonvert: ...\n"
};

struct CommandLine {
  Request request = Request::kConvert;
  Options options;
  bool quiet = false;
  ProgressMode progress = ProgressMode::kLong;
  bool noClobber = false;
  bool force = false;      // "--force": a made RSEQ file may replace one that exists
  bool loopCc = false;     // "--loop-cc": other players' loop controllers, for --from-midi
  bool recursive = false;  // "-r": a folder named is walked for its sequences
  Mode mode = Mode::kConvert;
  std::string outputDir;   // "-o": empty when not given
  std::string outputFile;  // "--output": empty when not given
  LogMode logMode = LogMode::kReplace;
  std::string logPath = "tonvert.log.txt";
  // The file names and the argument position of the first.
  std::vector<std::string_view> paths;
  size_t firstPathAt = 0;
  std::vector<CommandLineError> errors;
  std::vector<size_t> lastAt;  // by row of kOptions: where it was given last (0: not)

  // Where the option `name` was given last; 0: not given.
  size_t at(std::string_view name) const;
  // True when the one file named is "-": standard input to standard output.
  bool streams() const { return paths.size() == 1 && paths[0] == "-"; }
  // The MIDI file goes to standard output: the "-" input, "--output -", or
  // an output name that leads to the file open as standard output. Set by
  // the run, which can look at the files.
  bool toStandardOutput = false;
  void addError(size_t position, std::string message);
  // The error to report, or nullptr.
  const CommandLineError* firstError() const;
};

// `args` excludes the program name; positions count from 1.
CommandLine scanCommandLine(const std::vector<std::string_view>& args);

// One option, for the scan and the help text.
struct OptionRow {
  std::string_view names;    // as the help shows them: "-o, --output-dir"
  std::string_view operand;  // its operand in the help ("DIR"); empty: it takes none
  std::string_view help;
  // Applies the option; false when its operand is faulty. None: "--", which
  // ends the options.
  bool (*set)(CommandLine& line, std::string_view operand);
  // The options of a group count as one, of which the last given wins and
  // with it the fault of its operand; -1: none.
  int group = -1;
  std::string_view fault = {};  // of a faulty operand: "needs a folder"
};
extern const std::span<const OptionRow> kOptions;

// What --help prints.
std::string helpText();

// The operand of "--loops": one to three ASCII digits (leading zeros
// allowed) that loopsAllowed.
std::optional<int> parseLoopCount(std::string_view text);

}  // namespace tonvert
