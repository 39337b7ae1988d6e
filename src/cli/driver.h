// The program's per-file driver: reads each input (a file or standard
// input), works out where its output goes, and has the core convert it, or
// look inside it (--info, --json, --list); and what the user sees of it. One
// driver serves a run, so that a batch reuses its buffers.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "api/convert_file.h"
#include "cli/log.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "common/report.h"
#include "midi/byte_buffer.h"

namespace tonvert {

// What the user sees of each file: its lines on standard output (or
// standard error, when standard output carries the MIDI file) and in the log.
class ConsoleReporter : public Reporter {
 public:
  // With `quiet`, "  Track NN OK" lines are dropped, and a file's "%s:" line
  // is shown only once another line of that file is. Without `printing`
  // (looking inside a file), only the log is written.
  ConsoleReporter(BufferedOutput& out, ConversionLog& log, bool quiet, bool printing)
      : out_(out), log_(log), quiet_(quiet), printing_(printing) {}
  void print(Event event, std::string_view text) override;
  void log(std::string_view text) override { logWorks_ = log_.write(text); }
  bool logWorks() const { return logWorks_; }

  // Announces the file `path`: its "%s:" line on both, which starts its log
  // allowance.
  void startFile(std::string_view path);

 private:
  BufferedOutput& out_;
  ConversionLog& log_;
  bool quiet_;
  bool printing_;
  bool logWorks_ = true;
  std::string heldName_;  // quiet: the "%s:" line not shown yet
};

class FileDriver {
 public:
  // `outputFolder`: a handle on the -o folder, or -1.
  FileDriver(const CommandLine& line, int outputFolder, ConsoleReporter& reporter)
      : line_(line), reporter_(reporter), files_(line, outputFolder) {}

  // Converts `file`; false when it was not converted or only in part.
  bool convert(const InputFile& file);
  // Its facts or listing on `out`, its log lines in the log; false when it
  // was not converted whole.
  bool lookInside(const InputFile& file, BufferedOutput& out);
  // Makes an RSEQ file of `file` (--assemble, --from-midi) and writes it;
  // false when it was not made or not written.
  bool make(const InputFile& file);
  // The size of the input read last.
  uint64_t lastSize() const { return data_.size(); }

 private:
  // Reads `file` into bytes_: kDone, or the outcome that failed it.
  Outcome read(const InputFile& file);
  // What the file held goes when memory runs out.
  void release();
  // Reads `file` and works out where its output goes; none, said, when it
  // cannot be read or standard output is a terminal (`terminal` says so).
  std::optional<Placement> readAndPlace(const InputFile& file, Event terminal);
  // Where the run's outputs go: standard output or the files.
  Output& output();
  // Puts the made file `rseq` in `output`, placed: false when it cannot.
  bool writeMade(std::span<const uint8_t> rseq, Output& output);

  const CommandLine& line_;
  ConsoleReporter& reporter_;
  FileOutputs files_;
  StandardOutput standardOutput_;
  Storage storage_;
  ByteBuffer data_;
  struct stat identity_ = {};
};

}  // namespace tonvert
