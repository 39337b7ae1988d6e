// The command line's ends of a conversion (api/conversion.h): the input, a
// file or standard input; the output, beside the input, under a folder, a
// named file or standard output; and what the user sees of each file, its
// lines on standard output (or standard error) and in the log.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "api/conversion.h"
#include "cli/options.h"
#include "cli/output.h"
#include "common/report.h"
#include "midi/byte_buffer.h"

namespace tonvert {

class ConsoleReporter : public Reporter {
 public:
  // With `quiet`, "  Track NN OK" lines are dropped, and a file's "%s:" line
  // is shown only once another line of that file is.
  ConsoleReporter(BufferedOutput& out, ConversionLog& log, bool quiet)
      : out_(out), log_(log), quiet_(quiet) {}
  void print(std::string_view text) override;
  void log(std::string_view text) override { logWorks_ = log_.write(text); }
  bool logWorks() const { return logWorks_; }

  // Announces the file `path`: its "%s:" line on both, which starts its log
  // allowance.
  void startFile(std::string_view path);

 private:
  BufferedOutput& out_;
  ConversionLog& log_;
  bool quiet_;
  bool logWorks_ = true;
  std::string heldName_;  // quiet: the "%s:" line not shown yet
};

// The input file at `path`, or standard input. Its buffer serves a whole
// batch.
class FileInput : public InputSource {
 public:
  explicit FileInput(bool standardInput) : standardInput_(standardInput) {}
  Outcome read(std::span<const uint8_t>& bytes) override;
  void release() override { data_ = ByteBuffer(); }

  std::string path;
  std::string kept;           // what an output folder keeps of the path (keptUnderFolder)
  struct stat identity = {};  // of the input read last: its device and inode

 private:
  bool standardInput_;
  ByteBuffer data_;
};

// What an output folder keeps of an input's path: all of it, unless it could
// lead out of the folder (an absolute path, a ".." part): then only its last
// component ("" for "/" or "..").
std::string_view keptUnderFolder(std::string_view path);
// `inside` under the output folder named `folder`, as messages name it.
std::string pathInFolder(std::string_view folder, std::string_view inside);

// The output of the run `line` asks for: standard output for standard input,
// else files (under the folder `folder` is a handle on, for -o), put in place
// by a rename once written whole, each neither the input nor an output this
// run wrote from another input; with -n, a file that exists is kept.
std::unique_ptr<Output> makeOutput(const CommandLine& line, int folder, const FileInput& input);

}  // namespace tonvert
