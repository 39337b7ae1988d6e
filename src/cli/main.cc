// tonvert: converts each RSEQ file named on the command line into a Standard
// MIDI File beside it. Progress goes to standard output, the detailed record
// to "tonvert.log.txt" in the working directory.
//
// Exit status: 1 without arguments or with an option in error, 2 when a named file was not
// converted or only in part, 0 otherwise (also after --help and --version).

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/converter.h"
#include "cli/options.h"
#include "cli/output.h"

namespace tonvert {
namespace {

int run(int argc, char** argv) {
  BufferedOutput out(STDOUT_FILENO);
  if (argc < 2) {
    out.write(kUsage);
    return 1;
  }
  const CommandLine line = scanCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  if (line.request == Request::kHelp) {
    out.write(kHelp);
    return 0;
  }
  if (line.request == Request::kError) {
    out.write(line.error);
    return 1;
  }
  if (line.request == Request::kVersion) {
    // TONVERT_VERSION is the project version, defined by the build.
    out.write("tonvert " TONVERT_VERSION "\n");
    return 0;
  }
  ConversionLog log;
  ConsoleReporter reporter(out, log);
  FileConverter converter(line.options, reporter);
  int status = 0;
  bool first = true;
  for (std::string_view path : line.paths) {
    reporter.printf("%s:\n", {path});
    reporter.logf("%s:\n", {path});
    if (first && !reporter.logWorks()) {
      reporter.printf("  Cannot create tonvert.log.txt, no log is written\n");
    }
    first = false;
    if (!converter.convertFile(std::string(path))) status = 2;
    out.flush();
  }
  return status;
}

}  // namespace
}  // namespace tonvert

int main(int argc, char** argv) { return tonvert::run(argc, argv); }
