#include "cli/options.h"

namespace tonvert {

CommandLine scanCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  bool loopsGiven = false;
  bool loopsValid = true;  // the last "--loops" had a valid operand
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "-i") {
      line.options.ignoreJumps = true;
    } else if (args[i] == "-d") {
      line.options.extraControllers = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      line.request = Request::kHelp;
      return line;
    } else if (args[i] == "--version") {
      line.request = Request::kVersion;
      return line;
    } else if (args[i] == "--loops" || args[i].starts_with("--loops=")) {
      std::optional<int> count;
      if (args[i] != "--loops") {
        count = parseLoopCount(args[i].substr(8));
      } else if (i + 1 < args.size()) {
        count = parseLoopCount(args[++i]);
      }
      loopsGiven = true;
      loopsValid = count.has_value();
      if (count) line.options.loops = *count;
    } else if (args[i] == "--loop-markers") {
      line.options.loopMarkers = true;
    } else {
      break;
    }
  }
  if (!loopsValid || (loopsGiven && line.options.ignoreJumps)) {
    line.request = Request::kError;
    line.error = loopsValid ? kLoopsWithIgnoreError : kLoopCountError;
    return line;
  }
  line.paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return line;
}

std::optional<int> parseLoopCount(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = 10 * value + (c - '0');
  }
  if (value < 1 || value > kMaxLoops) return std::nullopt;
  return value;
}

}  // namespace tonvert
