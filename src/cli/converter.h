// The conversion of the files of one run, one after another, with what the
// user sees of each: its lines on standard output and in the log.
#pragma once

#include <string>
#include <string_view>

#include "cli/output.h"
#include "common/report.h"
#include "midi/byte_buffer.h"
#include "rseq/converter_state.h"

namespace tonvert {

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

// Its buffers live across files, so that a batch reuses their storage.
class FileConverter {
 public:
  FileConverter(const RunOptions& options, Reporter& reporter)
      : options_(options), reporter_(reporter) {}

  // Converts `path` into the MIDI file beside it. Returns true when it was
  // converted completely. A file whose conversion runs out of memory fails
  // alone: its memory is given back and the next file can be converted.
  bool convertFile(const std::string& path);

 private:
  bool convert(const std::string& path);

  const RunOptions& options_;
  Reporter& reporter_;
  ConverterState state_;
  ByteBuffer input_;
  std::string outputPath_;
};

}  // namespace tonvert
