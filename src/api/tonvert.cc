// The library's convert(): the core steps the program runs for one file
// (src/cli/converter.cc), without the file system, with standard output and
// the log collected into two strings.
#include "tonvert/tonvert.h"

#include <new>
#include <stdexcept>
#include <string>

#include "common/report.h"
#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"
#include "rseq/converter_state.h"

namespace tonvert {
namespace {

class StringReporter : public Reporter {
 public:
  StringReporter(std::string& output, std::string& log) : output_(output), log_(log) {}

  void print(std::string_view text) override { output_.append(text); }
  void log(std::string_view text) override { log_.append(text); }

 private:
  std::string& output_;
  std::string& log_;
};

bool convertInto(Conversion& result, std::span<const uint8_t> rseq, std::string_view name,
                 const Options& options, Reporter& reporter) {
  if (rseq.size() > kMaxInputSize) {
    reportTooLarge(reporter);
    return false;
  }
  ConverterState state;
  std::string outputPath;
  if (!readContainer(state, rseq, name, reporter, outputPath)) return false;
  if (!options.outputName.empty()) outputPath = options.outputName;
  reporter.logf("  Writing to %s\n", {outputPath});
  result.complete = decodeSequence(state, rseq, options, reporter);

  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;
  midiFilePieces(state.tracks, heads, pieces);
  size_t size = 0;
  for (std::span<const uint8_t> piece : pieces) size += piece.size();
  result.midi.reserve(size);
  for (std::span<const uint8_t> piece : pieces) {
    result.midi.insert(result.midi.end(), piece.begin(), piece.end());
  }
  return true;
}

}  // namespace

Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options) {
  if (!loopsAllowed(options.loops)) {
    throw std::invalid_argument("tonvert::convert: loops must be 1 to 100, not " +
                                std::to_string(options.loops));
  }
  Conversion result;
  StringReporter reporter(result.output, result.log);
  // The file's log begins as the program's does, with the "%s:" line that
  // counts in its allowance, which the result leaves out.
  reporter.startFileLog(name);
  result.log.clear();
  bool outOfMemory = false;
  try {
    result.converted = convertInto(result, rseq, name, options, reporter);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (const std::length_error&) {
    outOfMemory = true;
  }
  if (outOfMemory) {
    // The conversion's memory has gone with its frames; the result's goes before the
    // message, which needs some.
    result.converted = false;
    result.complete = false;
    std::vector<uint8_t>().swap(result.midi);
    reportNotEnoughMemory(reporter);
  }
  return result;
}

const char* version() { return TONVERT_VERSION; }

}  // namespace tonvert
