// The command line's ends of a conversion (api/conversion.h): the input, a
// file or standard input; the output, beside the input, under a folder, a
// named file or standard output; and what the user sees of each file, its
// lines on standard output (or standard error) and in the log.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "api/conversion.h"
#include "cli/files.h"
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
  struct stat identity = {};  // of the input read last: its device and inode

 private:
  bool standardInput_;
  ByteBuffer data_;
};

// The MIDI file written to standard output, unless that is a terminal.
class StandardOutput : public Output {
 public:
  Outcome refuse() override;
  Outcome locate(std::string_view, std::string_view& shown) override;
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override;
};

// An output file, put in place by a rename once it is written whole. It is
// neither the input nor an output this run wrote from another input; with
// `noClobber`, a file that exists is kept.
class FileOutput : public Output {
 public:
  FileOutput(const FileInput& input, bool noClobber) : input_(input), noClobber_(noClobber) {}
  Outcome locate(std::string_view midiPath, std::string_view& shown) override;
  Outcome open() override;
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override;
  void release() override { file_.discard(); }

 protected:
  // Sets path_, the output's path as the log names it, and returns a handle
  // on its folder (invalid: the folder cannot be reached).
  virtual UniqueFd place(std::string_view midiPath) = 0;

  const FileInput& input_;
  std::string path_;

 private:
  bool noClobber_;
  UniqueFd folder_;
  std::string name_;  // in folder_
  ReplacementFile file_;
  // The outputs put in place so far (folder device and inode, file name),
  // each with the input it came from.
  using OutputKey = std::tuple<dev_t, ino_t, std::string>;
  OutputKey key_;
  std::map<OutputKey, std::pair<dev_t, ino_t>> written_;
};

// song.mid beside song.rseq.
struct BesideOutput : FileOutput {
  using FileOutput::FileOutput;
  UniqueFd place(std::string_view midiPath) override;
};

// The one output is `file`.
struct NamedOutput : FileOutput {
  NamedOutput(const FileInput& input, bool noClobber, std::string_view file)
      : FileOutput(input, noClobber), file(file) {}
  UniqueFd place(std::string_view midiPath) override;
  std::string file;
};

// Under the folder `name` (`folder`: a handle on it), keeping the input's
// folders.
struct FolderOutput : FileOutput {
  FolderOutput(const FileInput& input, bool noClobber, std::string_view name, int folder)
      : FileOutput(input, noClobber), name(name), folder(folder) {}
  UniqueFd place(std::string_view midiPath) override;
  std::string name;
  int folder;
};

}  // namespace tonvert
