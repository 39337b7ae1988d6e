#include "cli/options.h"

namespace tonvert {

CommandLine scanCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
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
    } else {
      break;
    }
  }
  line.paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return line;
}

}  // namespace tonvert
