// tonvert: converts each RSEQ file named on the command line into a Standard
// MIDI File beside it. Progress goes to standard output, the detailed record
// to "tonvert.log.txt" in the working directory.
//
// Exit status: 1 without arguments, 2 when a named file was not converted or
// only in part, 0 otherwise (also after --help and --version).

#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/streamed_output.h"
#include "decoder/decoder.h"
#include "rseq/container.h"
#include "rseq/converter_state.h"
#include "rseq/report.h"

namespace tonvert {
namespace {

class ConsoleReporter : public Reporter {
 public:
  ConsoleReporter(BufferedOutput& out, ConversionLog& log) : out_(out), log_(log) {}
  void print(std::string_view text) override { out_.write(text); }
  void log(std::string_view text) override { logWorks_ = log_.write(text); }
  bool logWorks() const { return logWorks_; }

 private:
  BufferedOutput& out_;
  ConversionLog& log_;
  bool logWorks_ = true;
};

// The buffers live across files, so a batch reuses their storage.
struct Converter {
  const RunOptions& options;
  ConsoleReporter& reporter;
  ConverterState state;
  ByteBuffer input;
  std::string outputPath;
  BackgroundWriter writer;

  // Returns true when the file was converted completely.
  bool convertFile(const std::string& path) {
    struct stat identity;
    if (!readInputFile(path, input, identity)) {
      reporter.printf("  Couldn't open file\n");
      reporter.logf("  Failed\n");
      return false;
    }
    const std::span<const uint8_t> bytes(input.data(), input.size());
    if (!readContainer(state, bytes, path, reporter, outputPath)) return false;
    if (isSameFile(outputPath, identity)) {
      reporter.printf("  Output would overwrite the input\n");
      reporter.logf("  Target is the input file\n");
      return false;
    }
    reporter.logf("  Writing to %s\n", {outputPath});
    ReplacementFile output;
    if (!output.create(outputPath)) {
      reporter.printf("  Cannot open output Midi file\n");
      reporter.logf("  Can't open target\n");
      return false;
    }
    // Large tracks are written while they are decoded, the rest from the
    // track buffers, without assembling a copy of the file.
    StreamedOutput streamed(writer, output);
    const bool complete = decodeTracks(state, bytes, options, reporter, &streamed);
    // A large input is done with: its memory goes back to the system before
    // the output is written, which can then take it up.
    if (input.capacity() >= kMappedFrom) input = ByteBuffer();
    if (!streamed.commit(state.tracks)) {
      reporter.printf("  Cannot write output Midi file\n");
      reporter.logf("  Can't write target\n");
      return false;
    }
    return complete;
  }
};

int run(int argc, char** argv) {
  BufferedOutput out(STDOUT_FILENO);
  if (argc < 2) {
    out.write(kUsage);
    return 1;
  }
  const CommandLine line = scanCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  if (line.request == Request::kHelp) {
    out.write(kUsage);
    return 0;
  }
  if (line.request == Request::kVersion) {
    // TONVERT_VERSION is the project version, defined by the build.
    out.write("tonvert " TONVERT_VERSION "\n");
    return 0;
  }
  ConversionLog log;
  ConsoleReporter reporter(out, log);
  Converter converter{line.options, reporter, {}, {}, {}, {}};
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
