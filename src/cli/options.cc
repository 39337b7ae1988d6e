/*
 * Turns the arguments into a CommandLine by way of one table of options, which also gives the help
 * text. Each argument is looked up in the table and its row's setter changes the line; the first
 * argument that is no option starts the files. The position of each option is kept, so that the
 * rules between options, checked after the scan, can place their errors, and the error with the
 * lowest position is the one shown. The names of inputs and outputs in each mode are settled here
 * too.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/convert_file.h"

namespace tonvert {
namespace {

// Options of one group replace each other's operand fault: a later one clears what an earlier one
// left. kGroups is the count and sizes the array of faults. Every row with an operand needs a
// group, since its fault is stored under that index.
enum Group { kOutputDirGroup, kOutputGroup, kLogGroup, kLoopsGroup, kProgressGroup, kGroups };

// One setter for the switches of both structures: the type of the member pointer decides at
// compile time whether the flag lies in line.options or in the line itself.
template <auto flag>
bool set(CommandLine& line, std::string_view) {
  if constexpr (std::is_same_v<decltype(flag), bool Options::*>) {
    line.options.*flag = true;
  } else {
    line.*flag = true;
  }
  return true;
}
template <std::string CommandLine::*text>
bool setText(CommandLine& line, std::string_view value) {
  line.*text = value;
  return true;
}
template <LogMode mode>
bool setLog(CommandLine& line, std::string_view path) {
  line.logMode = mode;
  // --no-log leaves the path of an earlier --log in place; the mode alone turns the log off.
  if (mode != LogMode::kNone) line.logPath = path;
  return true;
}
template <Request request>
bool ask(CommandLine& line, std::string_view) {
  // The first request wins: with --help --version the help is shown.
  if (line.request == Request::kConvert) line.request = request;
  return true;
}
template <Mode mode>
bool setMode(CommandLine& line, std::string_view) {
  line.mode = mode;
  return true;
}
template <ProgressMode mode>
bool setProgress(CommandLine& line, std::string_view) {
  line.progress = mode;
  return true;
}
bool setLoops(CommandLine& line, std::string_view count) {
  // A refused count leaves options.loops as it was, and the false result makes the scan record the
  // row's fault.
  const std::optional<int> loops = parseLoopCount(count);
  if (loops) line.options.loops = *loops;
  return loops.has_value();
}

// The order of the rows is the order of the help, and a row's index is also its place in
// CommandLine::lastAt. Several names of one option are parted by a comma and one space, which
// findOption relies on. A row without a setter ends the options.
constexpr OptionRow kOptionRows[] = {
    {"-i", "", "mark jump commands, do not follow them", set<&Options::ignoreJumps>},
    {"-d", "", "write controller events for the optional commands",
     set<&Options::extraControllers>},
    {"-o, --output-dir", "DIR", "write the outputs under DIR, keeping the inputs' folders",
     setText<&CommandLine::outputDir>, kOutputDirGroup, "needs a folder"},
    {"--output", "FILE", "write the output of the one input file to FILE (-: standard output)",
     setText<&CommandLine::outputFile>, kOutputGroup, "needs a file"},
    {"--log", "FILE", "write the log to FILE instead of tonvert.log.txt", setLog<LogMode::kReplace>,
     kLogGroup, "needs a file"},
    {"--log-append", "FILE", "append the log to FILE, keeping what it holds",
     setLog<LogMode::kAppend>, kLogGroup, "needs a file"},
    {"--no-log", "", "write no log", setLog<LogMode::kNone>, kLogGroup},
    {"-q, --quiet", "", "show only files with something to say, without Track OK lines",
     set<&CommandLine::quiet>},
    {"--progress", "", "show the progress line on a terminal from the start, also with -q",
     setProgress<ProgressMode::kOn>, kProgressGroup},
    {"--no-progress", "", "never show the progress line", setProgress<ProgressMode::kOff>,
     kProgressGroup},
    {"-n, --no-clobber", "", "keep an output that exists; do not convert its input",
     set<&CommandLine::noClobber>},
    {"--force", "", "let an RSEQ file made by --assemble or --from-midi replace one",
     set<&CommandLine::force>},
    {"-r, --recursive", "",
     "take the files in each folder named and below it: .rseq (.txt with --assemble, .mid and "
     ".midi with --from-midi)",
     set<&CommandLine::recursive>},
    {"--loops", "N", "play each loop N times, 1 to 100 (a backwards jump is followed)", setLoops,
     kLoopsGroup, "takes a number from 1 to 100"},
    {"--loop-markers", "", "mark each loop with loopStart and loopEnd marker events",
     set<&Options::loopMarkers>},
    {"--info", "", "show each file's tracks, loops, labels and length", setMode<Mode::kInfo>},
    {"--json", "", "the same as one JSON object per file and line", setMode<Mode::kJson>},
    {"--list", "", "list the commands of each file's DATA block", setMode<Mode::kList>},
    {"--assemble", "", "make each text (a listing) into an RSEQ file: song.txt gives song.rseq",
     setMode<Mode::kAssemble>},
    {"--from-midi", "", "make each MIDI file into an RSEQ file: song.mid gives song.rseq",
     setMode<Mode::kFromMidi>},
    {"--loop-cc", "", "with --from-midi: CC 111 starts a loop, CC 116 and 117 start and end one",
     set<&CommandLine::loopCc>},
    {"--", "", "end the options: every argument after it is a file", nullptr},
    {"-h, --help", "", "show this help", ask<Request::kHelp>},
    {"--version", "", "show the version", ask<Request::kVersion>},
};

// The row that `arg` names, and the operand it holds ("--name=VALUE").
const OptionRow* findOption(std::string_view arg, std::optional<std::string_view>& operand) {
  for (const OptionRow& row : kOptionRows) {
    for (std::string_view names = row.names; !names.empty();) {
      // For "-o, --output-dir" the first round takes "-o" and drops four characters, separator
      // included; the second finds no separator, takes the rest and leaves nothing, which ends the
      // loop.
      const std::string_view name = names.substr(0, names.find(", "));
      names.remove_prefix(std::min(names.size(), name.size() + 2));
      if (arg == name) return &row;
      // Only long names take "=", so "-o=out" is no option. The character right after the name
      // must be "=", which keeps "--output-dir=x" from matching "--output". The operand may be
      // empty here, as in "--log="; the scan refuses it.
      if (!row.operand.empty() && name.starts_with("--") && arg.starts_with(name) &&
          arg.size() > name.size() && arg[name.size()] == '=') {
        operand = arg.substr(name.size() + 1);
        return &row;
      }
    }
  }
  return nullptr;
}

// The rules between options and files, once every argument is scanned.
void addConflicts(CommandLine& line, bool loopsValid) {
  // Positions count from 1, so 0 means that an option was not given. A count that was refused
  // already has its own error, and no conflict is added to it.
  if (loopsValid && line.at("--loops") != 0 && line.options.ignoreJumps) {
    // The error is placed at the later of the two options, the one that completes the conflict.
    line.addError(std::max(line.at("--loops"), line.at("-i")),
                  "tonvert: --loops and -i exclude each other\n");
  }
  if (!line.outputFile.empty() && line.paths.size() > 1) {
    line.addError(line.at("--output"), "tonvert: --output takes one file\n");
  }
  if (!line.outputFile.empty() && !line.outputDir.empty()) {
    line.addError(std::max(line.at("--output"), line.at("-o")),
                  "tonvert: --output and -o exclude each other\n");
  }
  // One mode at a time.
  std::vector<std::pair<size_t, std::string_view>> modes;
  for (std::string_view name : {"--info", "--json", "--list", "--assemble", "--from-midi"}) {
    if (line.at(name) != 0) modes.emplace_back(line.at(name), name);
  }
  // By position, so that the first two are the earliest to clash and the last is the one whose
  // setter ran last, which is line.mode. For "--info --json --info" the positions are 3 and 2:
  // --json comes first and --info, the mode in force, last.
  std::sort(modes.begin(), modes.end());
  const auto exclude = [&line](std::pair<size_t, std::string_view> a,
                               std::pair<size_t, std::string_view> b) {
    // Puts the option given first in front, both in the message and for the position, whatever
    // order the caller used.
    if (a > b) std::swap(a, b);
    line.addError(b.first, "tonvert: " + std::string(a.second) + " and " + std::string(b.second) +
                               " exclude each other\n");
  };
  if (modes.size() > 1) exclude(modes[0], modes[1]);
  // The modes that look inside write no MIDI file.
  if (!modes.empty() && !makesSequences(line.mode)) {
    // The last position of the three, or 0 when none was given.
    const size_t writes = std::max({line.at("-o"), line.at("--output"), line.at("-n")});
    if (writes != 0) {
      line.addError(std::max(writes, modes.back().first),
                    "tonvert: --info, --json and --list write no MIDI file\n");
    }
    // The log only when it is asked for.
    if (line.at("--log") == 0 && line.at("--log-append") == 0) line.logMode = LogMode::kNone;
  }
  // The options of conversion alone, and those of the modes that make sequences.
  if (makesSequences(line.mode)) {
    // A mode that makes sequences was set by one of the options gathered above, so there is a last
    // element.
    const std::pair<size_t, std::string_view> mode{modes.back()};
    for (std::string_view name : {"-i", "-d", "--loops", "--loop-markers"}) {
      if (line.at(name) != 0) exclude({line.at(name), name}, mode);
    }
    if (line.force && line.noClobber)
      exclude({line.at("--force"), "--force"}, {line.at("-n"), "-n"});
  } else if (line.force) {
    line.addError(line.at("--force"), "tonvert: --force goes with --assemble or --from-midi\n");
  }
  if (line.loopCc && line.mode != Mode::kFromMidi) {
    line.addError(line.at("--loop-cc"), "tonvert: --loop-cc goes with --from-midi\n");
  }
  const auto dash = std::find(line.paths.begin(), line.paths.end(), "-");
  if (dash != line.paths.end()) {
    // For "-q a.rseq -" the files start at position 2 and the dash is the second of them, which
    // gives 3.
    const size_t at = line.firstPathAt + static_cast<size_t>(dash - line.paths.begin());
    if (line.paths.size() > 1) {
      line.addError(at, "tonvert: - must be the only file\n");
    } else if (!line.outputDir.empty() ||
               (!line.outputFile.empty() && !makesSequences(line.mode))) {
      line.addError(at, makesSequences(line.mode)
                            ? "tonvert: - writes to standard output or --output, not with -o\n"
                            : "tonvert: - writes to standard output, not with -o or --output\n");
    } else if (line.logMode != LogMode::kNone && line.logPath == "-") {
      line.addError(at, "tonvert: --log - and - both need standard error\n");
    }
  }
}

}  // namespace

const std::span<const OptionRow> kOptions = kOptionRows;

// Each mode but --assemble and --from-midi, those that look inside included, takes the names of
// conversion. The tables are static, so the reference stays valid.
const FileNames& fileNamesOf(Mode mode) {
  static constexpr std::string_view kSequences[] = {".rseq"};
  static constexpr std::string_view kTexts[] = {".txt"};
  static constexpr std::string_view kMidiFiles[] = {".mid", ".midi"};
  static const FileNames kConverted{kSequences, ".mid"};
  static const FileNames kAssembled{kTexts, ".rseq"};
  static const FileNames kImported{kMidiFiles, ".rseq"};
  return mode == Mode::kAssemble ? kAssembled : mode == Mode::kFromMidi ? kImported : kConverted;
}

bool endsWithAnyCase(std::string_view name, std::string_view ending) {
  // A name that is nothing but the ending, such as ".rseq", does not count: something must stand
  // before it.
  if (name.size() <= ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    // Only the name's character is brought to lower case, and only A to Z, so `ending` must be
    // given in lower case.
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string outputNameFor(Mode mode, std::string_view inputPath) {
  if (!makesSequences(mode)) return outputPathFor(inputPath);
  const FileNames& names = fileNamesOf(mode);
  // Only the file name's own ending: "dir.txt/song" gains one.
  const std::string_view name = inputPath.substr(inputPath.rfind('/') + 1);
  // At most one ending is taken off: "a.mid.midi" gives "a.mid.rseq". A name with none of them
  // keeps all of itself and gains the output's ending.
  for (std::string_view ending : names.inputs) {
    if (endsWithAnyCase(name, ending)) {
      inputPath.remove_suffix(ending.size());
      break;
    }
  }
  return std::string(inputPath).append(names.output);
}

void CommandLine::addError(size_t position, std::string message) {
  errors.push_back({position, std::move(message)});
}

// The position where the option was last given, under whichever of its names, or 0. `name` must be
// in the table, since the row found is used without a check.
size_t CommandLine::at(std::string_view name) const {
  std::optional<std::string_view> operand;
  return lastAt[static_cast<size_t>(findOption(name, operand) - kOptionRows)];
}

const CommandLineError* CommandLine::firstError() const {
  // Among errors at the same position the one added first is taken, so an operand's fault goes
  // before a conflict. The pointer returned holds only until `errors` changes.
  const auto first =
      std::min_element(errors.begin(), errors.end(),
                       [](const auto& a, const auto& b) { return a.position < b.position; });
  return first == errors.end() ? nullptr : &*first;
}

CommandLine scanCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  line.lastAt.resize(std::size(kOptionRows));
  // The fault of each group's operand, when the last option given has one.
  std::array<std::optional<CommandLineError>, kGroups> faults;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> operand;
    const OptionRow* row = findOption(arg, operand);
    // An unknown option ends the scan as well, and everything after it counts as a file, even
    // "-q".
    if (!row) break;  // the first file name
    if (!row->set) {
      ++i;
      break;
    }
    const size_t at = i + 1;
    line.lastAt[static_cast<size_t>(row - kOptionRows)] = at;
    // The next argument is taken whatever it looks like: "--log -q" logs to a file named "-q".
    // Advancing i keeps it from being scanned as an option.
    if (!row->operand.empty() && !operand && i + 1 < args.size()) operand = args[++i];
    // Only the last option of a group counts, so "--loops 0 --loops 3" is no error.
    if (row->group >= 0) faults[row->group].reset();
    const bool given = row->operand.empty() || (operand && !operand->empty());
    // Without an operand the setter is not called and the earlier value stays. A row without a
    // group never gets inside: it needs no operand, and its setter returns true.
    if (!given || !row->set(line, operand.value_or(""))) {
      // Cut at "=", so that "--log=" is reported as "tonvert: --log needs a file".
      faults[row->group] =
          CommandLineError{at, "tonvert: " + std::string(arg.substr(0, arg.find('='))) + " " +
                                   std::string(row->fault) + "\n"};
    }
  }
  // i is now the index of the first file, or the number of arguments when there is none; positions
  // are one higher. For "-q a.rseq" i is 1 and the file is at 2.
  line.firstPathAt = i + 1;
  line.paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  const bool loopsValid = !faults[kLoopsGroup];
  for (std::optional<CommandLineError>& fault : faults) {
    if (fault) line.errors.push_back(std::move(*fault));
  }
  addConflicts(line, loopsValid);
  return line;
}

std::optional<int> parseLoopCount(std::string_view text) {
  // Three digits at most keep the sum below 1000, so it cannot overflow. Leading zeros count as
  // digits: "007" reads as 7, "0007" is refused.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = 10 * value + (c - '0');
  }
  if (!loopsAllowed(value)) return std::nullopt;
  return value;
}

std::string helpText() {
  std::string text =
      "Usage: tonvert [options] [--] file.rseq ...\n"
      "Converts each RSEQ file into a Standard MIDI File (song.rseq gives song.mid).\n";
  for (const OptionRow& row : kOptionRows) {
    const size_t start = text.size();
    text.append("  ").append(row.names);
    if (!row.operand.empty()) text.append(" ").append(row.operand);
    // The description starts 24 characters into the line, or two spaces after a longer name. "-o,
    // --output-dir DIR" with its indent takes 22 and just fits.
    text.resize(std::max(text.size() + 2, start + 24), ' ');
    text.append(row.help).append("\n");
  }
  return text +
         "A file named - is read from standard input and its MIDI file written to standard\n"
         "output; the progress lines then go to standard error.\n"
         "--info, --json and --list write no MIDI file and, without --log, no log:\n"
         "  tonvert --info song.rseq\n"
         "  tonvert -r --json music/ | jq -r 'select(.loop_seconds) | .file'\n"
         "  tonvert --list song.rseq | less\n";
}

}  // namespace tonvert
