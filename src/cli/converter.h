// The conversion of the files of one run, one after another, with what the
// user sees of each: its lines on standard output (or standard error) and in
// the log.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "cli/files.h"
#include "cli/output.h"
#include "common/report.h"
#include "midi/byte_buffer.h"
#include "rseq/converter_state.h"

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

// Where the outputs of a run go.
struct OutputPlan {
  enum class Kind {
    kBeside,       // song.mid beside song.rseq
    kUnderFolder,  // under `folder`, keeping the input's folders
    kFile,         // the one output is `file`
  };
  Kind kind = Kind::kBeside;
  bool streams = false;    // the one input is standard input, its output standard output
  std::string folderName;  // kUnderFolder: the folder as given
  int folder = -1;         // kUnderFolder: a handle on it
  std::string file;        // kFile
  bool noClobber = false;  // an output that exists is kept
};

// Its buffers live across files, so that a batch reuses their storage.
class FileConverter {
 public:
  FileConverter(const Options& options, const OutputPlan& plan, Reporter& reporter)
      : options_(options), plan_(plan), reporter_(reporter) {}

  // Converts `path` into its MIDI file. Returns false when it was not
  // converted or only in part (a kept output that exists is no failure). A
  // file whose conversion runs out of memory fails alone: its memory is
  // given back and the next file can be converted.
  bool convertFile(const std::string& path);

 private:
  struct Target;
  bool convert(const std::string& path);
  Target locate(const std::string& path) const;

  const Options& options_;
  const OutputPlan& plan_;
  Reporter& reporter_;
  ConverterState state_;
  ByteBuffer input_;
  std::string outputPath_;
  // The outputs put in place so far (folder device and inode, file name),
  // each with the input it came from.
  using OutputKey = std::tuple<dev_t, ino_t, std::string>;
  std::map<OutputKey, std::pair<dev_t, ino_t>> written_;
};

}  // namespace tonvert
