#include "cli/converter.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <tuple>
#include <unordered_map>

#include "cli/files.h"
#include "cli/paths.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

bool isTrackOkLine(std::string_view text) {
  return text.size() == 14 && text.starts_with("  Track ") && text.ends_with(" OK\n");
}

}  // namespace

std::string_view keptUnderFolder(std::string_view path) {
  bool leaves = path.starts_with('/');
  for (size_t start = 0; start <= path.size() && !leaves;) {
    const size_t end = std::min(path.find('/', start), path.size());
    leaves = path.substr(start, end - start) == "..";
    start = end + 1;
  }
  if (!leaves) return path;
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  return last == ".." ? std::string_view() : last;
}

std::string pathInFolder(std::string_view folder, std::string_view inside) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  return path.append(inside);
}

void ConsoleReporter::print(std::string_view text) {
  if (!quiet_) {
    out_.write(text);
    return;
  }
  if (isTrackOkLine(text)) return;
  if (!heldName_.empty()) {
    out_.write(heldName_);
    heldName_.clear();
  }
  out_.write(text);
}

void ConsoleReporter::startFile(std::string_view path) {
  heldName_.clear();
  if (quiet_) {
    appendMessage(heldName_, "%s:\n", {path});
  } else {
    printf("%s:\n", {path});
  }
  startFileLog(path);
}

Outcome FileInput::read(std::span<const uint8_t>& bytes) {
  const Outcome outcome =
      standardInput_ ? readStandardInput(data_, identity) : readInputFile(path, data_, identity);
  bytes = data_;
  return outcome;
}

namespace {

class StandardOutput : public Output {
 public:
  Outcome refuse() override {
    return ::isatty(STDOUT_FILENO) ? Outcome::kTerminal : Outcome::kDone;
  }
  Outcome locate(std::string_view, std::string_view& shown) override {
    shown = "standard output";
    return Outcome::kDone;
  }
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override {
    return writePieces(STDOUT_FILENO, pieces) ? Outcome::kDone : Outcome::kCannotWrite;
  }
};

// A file's output, written where its name leads (paths.h).
class FileOutput : public Output {
 public:
  FileOutput(const FileInput& input, bool noClobber) : input_(input), noClobber_(noClobber) {}

  Outcome locate(std::string_view midiPath, std::string_view& shown) override {
    reached_ = place(midiPath);
    shown = path_;
    struct stat folder;
    // An unreachable name is found out by open(), after the "Writing to" line.
    if (!reached_ || !folders_.identify(destination_, folder)) {
      reached_ = false;
      return Outcome::kDone;
    }
    const struct stat& identity = input_.identity;
    const struct stat& found = destination_.info;
    if (destination_.exists && found.st_dev == identity.st_dev && found.st_ino == identity.st_ino) {
      return Outcome::kIsTheInput;
    }
    key_ = {folder.st_dev, folder.st_ino, destination_.name};
    const auto earlier = written_.find(key_);
    if (earlier != written_.end() &&
        earlier->second != std::pair(identity.st_dev, identity.st_ino)) {
      return Outcome::kWrittenEarlier;
    }
    if (noClobber_ && kindOf(destination_) == NodeKind::kRegular) return Outcome::kExistsKept;
    return Outcome::kDone;
  }

  Outcome open() override {
    return reached_ && file_.open(destination_) ? Outcome::kDone : Outcome::kCannotOpen;
  }

  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override {
    switch (file_.commit(pieces, noClobber_)) {
      case ReplacementFile::Commit::kDone:
        written_[key_] = {input_.identity.st_dev, input_.identity.st_ino};
        return Outcome::kDone;
      case ReplacementFile::Commit::kTargetExists:
        return Outcome::kExistsKept;
      case ReplacementFile::Commit::kFailed:
        break;
    }
    return Outcome::kCannotWrite;
  }

  void release() override { file_.discard(); }

 protected:
  // Sets path_, the output's path as the log names it, and walks to where
  // it leads (destination_, through folders_); false when it cannot be
  // reached.
  virtual bool place(std::string_view midiPath) = 0;

  const FileInput& input_;
  std::string path_;
  FolderKeeper folders_;
  Destination destination_;

 private:
  bool noClobber_;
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
  std::unordered_map<OutputKey, std::pair<dev_t, ino_t>, OutputKeyHash> written_;
};

// The one output is `file`, or without one song.mid beside song.rseq.
struct PathOutput : FileOutput {
  PathOutput(const FileInput& input, bool noClobber, std::string_view file)
      : FileOutput(input, noClobber), file(file) {}
  bool place(std::string_view midiPath) override {
    path_ = file.empty() ? midiPath : file;
    return folders_.walk(AT_FDCWD, path_, {}, destination_);
  }
  std::string file;
};

// Under the folder `name` (`folder`: a handle on it), keeping the input's
// folders, made as needed; nothing below it leads out of it.
struct FolderOutput : FileOutput {
  FolderOutput(const FileInput& input, bool noClobber, std::string_view name, int folder)
      : FileOutput(input, noClobber), name(name), folder(folder) {}
  bool place(std::string_view) override {
    const std::string inside = outputPathFor(input_.kept);
    path_ = pathInFolder(name, inside);
    return folders_.walk(folder, inside, {.beneath = true, .createFolders = true}, destination_);
  }
  std::string name;
  int folder;
};

}  // namespace

std::unique_ptr<Output> makeOutput(const CommandLine& line, int folder, const FileInput& input) {
  if (line.toStandardOutput) return std::make_unique<StandardOutput>();
  if (folder >= 0) {
    return std::make_unique<FolderOutput>(input, line.noClobber, line.outputDir, folder);
  }
  return std::make_unique<PathOutput>(input, line.noClobber, line.outputFile);
}

}  // namespace tonvert
