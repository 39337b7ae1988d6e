// The library's convert(): the program's conversion of one input
// (api/conversion.h) from a span into a vector, with standard output and the
// log collected into two strings.
#include "tonvert/tonvert.h"

#include <stdexcept>
#include <string>

#include "api/conversion.h"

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

// The MIDI file joined into result.midi.
class MemoryOutput : public Output {
 public:
  MemoryOutput(Conversion& result, const std::string& name) : result_(result), name_(name) {}
  Outcome locate(std::string_view midiPath, std::string_view& shown) override {
    shown = name_.empty() ? midiPath : name_;
    return Outcome::kDone;
  }
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override {
    size_t size = 0;
    for (std::span<const uint8_t> piece : pieces) size += piece.size();
    result_.midi.reserve(size);
    for (std::span<const uint8_t> piece : pieces) {
      result_.midi.insert(result_.midi.end(), piece.begin(), piece.end());
    }
    result_.converted = true;
    return Outcome::kDone;
  }
  void release() override {
    result_.converted = false;
    std::vector<uint8_t>().swap(result_.midi);
  }

 private:
  Conversion& result_;
  const std::string& name_;
};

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
  InputSource input(rseq);
  MemoryOutput output(result, options.outputName);
  ConverterState state;
  result.complete = convertInput(input, output, name, options, state, reporter);
  return result;
}

const char* version() { return TONVERT_VERSION; }

}  // namespace tonvert
