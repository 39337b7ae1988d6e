// The library's convert() and info(): the conversion of one input
// (api/convert_file.h) from a span, with the MIDI file joined into a vector
// and standard output and the log collected into two strings.
#include "tonvert/tonvert.h"

#include <stdexcept>
#include <string>

#include "api/convert_file.h"
#include "import/importer.h"

namespace tonvert {
namespace {

// The lines collected, or dropped where there is no string for them.
class StringReporter : public Reporter {
 public:
  StringReporter(std::string* output, std::string* log) : output_(output), log_(log) {}

  void print(Event, std::string_view text) override {
    if (output_) output_->append(text);
  }
  void log(std::string_view text) override {
    if (log_) log_->append(text);
  }

 private:
  std::string* output_;
  std::string* log_;
};

// One input converted in memory by `function`: the MIDI file and the lines
// into the result (with `keep`; else only measured and dropped), the facts
// into `info`.
Conversion convertInMemory(const char* function, std::span<const uint8_t> rseq,
                           std::string_view name, const Options& options, bool keep,
                           InfoGatherer* info) {
  if (!loopsAllowed(options.loops)) {
    throw std::invalid_argument(std::string(function) + ": loops must be 1 to 100, not " +
                                std::to_string(options.loops));
  }
  Conversion result;
  StringReporter reporter(keep ? &result.output : nullptr, keep ? &result.log : nullptr);
  reporter.observe(info);
  // The file's log begins as the program's does, with the "%s:" line that
  // counts in its allowance, which the result leaves out.
  reporter.startFileLog(name);
  result.log.clear();
  MemoryOutput output(keep ? &result.midi : nullptr);
  Storage storage;
  const std::string shown = options.outputName.empty() ? outputPathFor(name) : options.outputName;
  const bool complete = protect(
      reporter,
      [&] {
        return convertFile(rseq, options, {Outcome::kDone, shown}, output, reporter, storage, info);
      },
      [&] {
        storage = Storage();
        output.release();
      });
  result.converted = output.committed;
  result.complete = complete;
  return result;
}

}  // namespace

Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options) {
  return convertInMemory("tonvert::convert", rseq, name, options, true, nullptr);
}

Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options,
                   Info& info) {
  InfoGatherer gatherer(name);
  Conversion result = convertInMemory("tonvert::convert", rseq, name, options, true, &gatherer);
  info = gatherer.take();
  return result;
}

Info info(std::span<const uint8_t> rseq, std::string_view name, const Options& options) {
  InfoGatherer gatherer(name);
  convertInMemory("tonvert::info", rseq, name, options, false, &gatherer);
  return gatherer.take();
}

Import fromMidi(std::span<const uint8_t> midi, std::string_view name,
                const ImportOptions& options) {
  Import result;
  StringReporter reporter(&result.output, &result.log);
  reporter.startFileLog(name);
  result.log.clear();
  const std::string shown = options.outputName.empty() ? rseqPathFor(name) : options.outputName;
  result.imported = protect(
      reporter,
      [&] {
        if (midi.size() > kMaxInputSize) {
          reporter.report(Event::kTooLarge);
          return false;
        }
        reporter.limitLog(logLimit(midi.size()));
        return importMidi(midi, options, shown, reporter, result.rseq);
      },
      [&] { std::vector<uint8_t>().swap(result.rseq); });
  return result;
}

const char* version() { return TONVERT_VERSION; }

}  // namespace tonvert
