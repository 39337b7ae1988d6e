// What the user sees of each file: its lines on standard output (or
// standard error, when standard output carries the MIDI file) and in the log.
#pragma once

#include <string>
#include <string_view>

#include "cli/log.h"
#include "common/report.h"

namespace tonvert {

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

}  // namespace tonvert
