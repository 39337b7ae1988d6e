#include "cli/options.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tonvert {
namespace {

// Options that take an operand, by every name they answer to, with what the
// operand is called in their error message and the option they count as
// (the log's three are one), of which the last given wins.
struct OperandOption {
  std::string_view shortName;  // empty when there is none
  std::string_view longName;
  std::string_view operand;  // empty: the option has a message of its own
  size_t option;
};

constexpr size_t kLogOption = 2;
constexpr OperandOption kOutputDir{"-o", "--output-dir", "a folder", 0};
constexpr OperandOption kOutputFile{"", "--output", "a file", 1};
constexpr OperandOption kLog{"", "--log", "a file", kLogOption};
constexpr OperandOption kLogAppend{"", "--log-append", "a file", kLogOption};
constexpr OperandOption kLoops{"", "--loops", "", 3};
constexpr const OperandOption* kOperandOptions[] = {&kOutputDir, &kOutputFile, &kLog, &kLogAppend,
                                                    &kLoops};

constexpr std::string_view kLoopCountError = "tonvert: --loops takes a number from 1 to 100\n";

}  // namespace

void CommandLine::addError(size_t position, std::string message) {
  errors.push_back({position, std::move(message)});
}

const CommandLineError* CommandLine::firstError() const {
  const auto first =
      std::min_element(errors.begin(), errors.end(),
                       [](const auto& a, const auto& b) { return a.position < b.position; });
  return first == errors.end() ? nullptr : &*first;
}

CommandLine scanCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  // The fault of each option's operand, when the last one given has one.
  std::array<std::optional<CommandLineError>, 4> operandErrors;
  size_t i = 0;
  const auto position = [&] { return i + 1; };
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-i") {
      line.options.ignoreJumps = true;
      line.ignoreJumpsAt = position();
    } else if (arg == "--loop-markers") {
      line.options.loopMarkers = true;
    } else if (arg == "-d") {
      line.options.extraControllers = true;
    } else if (arg == "-q" || arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "-n" || arg == "--no-clobber") {
      line.noClobber = true;
    } else if (arg == "--no-log") {
      line.logMode = LogMode::kNone;
      line.logAt = position();
      operandErrors[kLogOption].reset();
    } else if (arg == "-h" || arg == "--help") {
      if (line.request == Request::kConvert) line.request = Request::kHelp;
    } else if (arg == "--version") {
      if (line.request == Request::kConvert) line.request = Request::kVersion;
    } else {
      // An option with an operand, as "NAME VALUE" or "--name=VALUE".
      const size_t at = position();
      const OperandOption* option = nullptr;
      std::string_view value;
      bool hasValue = false;
      for (const OperandOption* candidate : kOperandOptions) {
        if ((!candidate->shortName.empty() && arg == candidate->shortName) ||
            arg == candidate->longName) {
          option = candidate;
          hasValue = i + 1 < args.size();
          if (hasValue) value = args[++i];
        } else if (arg.size() > candidate->longName.size() &&
                   arg.starts_with(candidate->longName) && arg[candidate->longName.size()] == '=') {
          option = candidate;
          value = arg.substr(candidate->longName.size() + 1);
          hasValue = true;
        }
        if (option) break;
      }
      if (!option) break;  // the first file name
      std::optional<CommandLineError>& fault = operandErrors[option->option];
      fault.reset();
      if (option == &kLoops) {
        const std::optional<int> count = hasValue ? parseLoopCount(value) : std::nullopt;
        line.loopsAt = at;
        if (count) line.options.loops = *count;
        if (!count) fault = CommandLineError{at, std::string(kLoopCountError)};
        continue;
      }
      if (!hasValue || value.empty()) {
        fault = CommandLineError{at, "tonvert: " + std::string(arg.substr(0, arg.find('='))) +
                                         " needs " + std::string(option->operand) + "\n"};
        continue;
      }
      if (option == &kOutputDir) {
        line.outputDir = value;
        line.outputDirAt = at;
      } else if (option == &kOutputFile) {
        line.outputFile = value;
        line.outputFileAt = at;
      } else {
        line.logMode = option == &kLog ? LogMode::kReplace : LogMode::kAppend;
        line.logPath = value;
        line.logAt = at;
      }
    }
  }
  line.firstPathAt = i + 1;
  line.paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  const bool loopsValid = !operandErrors[kLoops.option];
  for (std::optional<CommandLineError>& fault : operandErrors) {
    if (fault) line.errors.push_back(std::move(*fault));
  }
  if (loopsValid && line.loopsAt != 0 && line.options.ignoreJumps) {
    line.addError(std::max(line.loopsAt, line.ignoreJumpsAt),
                  "tonvert: --loops and -i exclude each other\n");
  }
  if (!line.outputFile.empty() && line.paths.size() > 1) {
    line.addError(line.outputFileAt, "tonvert: --output takes one file\n");
  }
  if (!line.outputFile.empty() && !line.outputDir.empty()) {
    line.addError(std::max(line.outputFileAt, line.outputDirAt),
                  "tonvert: --output and -o exclude each other\n");
  }
  const auto dash = std::find(line.paths.begin(), line.paths.end(), "-");
  if (dash != line.paths.end()) {
    const size_t at = line.firstPathAt + static_cast<size_t>(dash - line.paths.begin());
    if (line.paths.size() > 1) {
      line.addError(at, "tonvert: - must be the only file\n");
    } else if (!line.outputDir.empty() || !line.outputFile.empty()) {
      line.addError(at, "tonvert: - writes to standard output, not with -o or --output\n");
    }
  }
  return line;
}

std::optional<int> parseLoopCount(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = 10 * value + (c - '0');
  }
  if (!loopsAllowed(value)) return std::nullopt;
  return value;
}

}  // namespace tonvert
