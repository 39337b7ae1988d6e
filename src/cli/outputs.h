// Where the program puts each input's MIDI file: the one rule for where an
// output goes (beside the input, under the -o folder keeping the input's
// folders, a named file, standard output), used by the log's checks and by
// the writer, and the outputs that write there: a file is put in place by a
// rename once written whole, is neither the input nor an output this run
// wrote from another input, and with -n a file that exists is kept.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "api/convert_file.h"
#include "cli/options.h"
#include "cli/paths.h"

namespace tonvert {

// A file to convert: one named, or with -r one under a folder named; `at`
// is the position of the argument it came from.
struct InputFile {
  std::string path;
  std::string kept;  // what an output folder keeps of the path (keptUnderFolder)
  size_t at = 0;
  // Where it is opened: `from` in the folder `base` holds (none: `path`).
  std::shared_ptr<const UniqueFd> base{};
  std::string from{};
  // The log's checks found its output missing, by its own name in the
  // working folder (without -n): it is not looked at again, since the
  // output is linked there, which fails on whatever appeared meanwhile.
  bool outputMissing = false;
};

// What an output folder keeps of an input's path: all of it, unless it could
// lead out of the folder (an absolute path, a ".." part): then only its last
// component ("" for "/" or "..").
std::string_view keptUnderFolder(std::string_view path);
// `inside` under the output folder named `folder`, as messages name it.
std::string pathInFolder(std::string_view folder, std::string_view inside);

// Where the output of each input goes. `outputFolder` is a handle on the -o
// folder (-1: none yet).
class OutputPlan {
 public:
  OutputPlan(const CommandLine& line, int outputFolder, FileSystem& fs = FileSystem::system())
      : line_(line), outputFolder_(outputFolder), folders_(fs) {}
  // The output of `file`: `shown` as the messages name it, and where it leads;
  // false when it cannot be reached. Folders missing on the way under -o are
  // made only with `createFolders`.
  bool locate(const InputFile& file, std::string& shown, Destination& output,
              bool createFolders = false);
  // The identity of the folder the last walk arrived in.
  bool identify(const Destination& output, struct stat& folder) {
    return folders_.identify(output, folder);
  }

 private:
  const CommandLine& line_;
  int outputFolder_;
  FolderKeeper folders_;
};

// The MIDI files of a run, one input after another: place() before each
// conversion, then the conversion opens, fills and commits it.
class FileOutputs : public Output {
 public:
  FileOutputs(const CommandLine& line, int outputFolder, FileSystem& fs = FileSystem::system())
      : line_(line), outputFolder_(outputFolder), plan_(line, outputFolder, fs), file_(fs) {}
  // Where the output of `file`, read as `identity`, goes, and what keeps it
  // from going there.
  Placement place(const InputFile& file, const struct stat& identity);

  Outcome open() override;
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override;
  // A regular file takes large tracks as they end; every track where the
  // environment has TONVERT_STREAM_EVERY_TRACK (for the tests).
  uint64_t streamsFrom() const override;
  bool get(uint64_t offset, std::span<uint8_t> bytes) override { return file_.get(offset, bytes); }
  Outcome commit(uint64_t size) override;
  void release() override { file_.discard(); }

 private:
  // A made RSEQ file often lands beside the game's own: it takes the place
  // of a file only with --force (and never of what is not a regular file).
  bool keepsWhatExists() const { return makesSequences(line_.mode) && !line_.force; }

  const CommandLine& line_;
  int outputFolder_;
  OutputPlan plan_;
  InputFile placed_;  // the input placed last, for folders made at open()
  std::string shown_;
  Destination destination_;
  bool reached_ = false;
  DestinationFile file_;
  // The outputs put in place so far (folder device and inode, file name),
  // each with the input it came from; hashed, as a batch looks one up and
  // adds one per file.
  using OutputKey = std::tuple<dev_t, ino_t, std::string>;
  struct OutputKeyHash {
    size_t operator()(const OutputKey& key) const {
      return std::hash<std::string>()(std::get<2>(key)) ^ std::get<1>(key);
    }
  };
  OutputKey key_;
  std::pair<dev_t, ino_t> input_;
  std::unordered_map<OutputKey, std::pair<dev_t, ino_t>, OutputKeyHash> written_;
};

// Standard output, which takes the MIDI file of the one input.
class StandardOutput : public Output {
 public:
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override;
  Outcome commit(uint64_t) override { return failed_ ? Outcome::kCannotWrite : Outcome::kDone; }

 private:
  bool failed_ = false;
};

}  // namespace tonvert
