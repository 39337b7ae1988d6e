#include "cli/converter.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

bool isTrackOkLine(std::string_view text) {
  return text.size() == 14 && text.starts_with("  Track ") && text.ends_with(" OK\n");
}

// The part of `path` before its file name, its last "/" included.
std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Under an output folder an input keeps its folders, unless they could lead
// out of it (an absolute path, a ".." part): then only its file name.
std::string_view pathUnderFolder(std::string_view path) {
  bool leaves = path.starts_with('/');
  for (size_t start = 0; start <= path.size() && !leaves;) {
    const size_t end = std::min(path.find('/', start), path.size());
    leaves = path.substr(start, end - start) == "..";
    start = end + 1;
  }
  return leaves ? path.substr(path.rfind('/') + 1) : path;
}

}  // namespace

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

// Where one output goes: the path the log names, and its folder's handle
// with the file name in it (no handle: the folder cannot be reached).
struct FileConverter::Target {
  std::string shownPath;
  UniqueFd folder;
  std::string name;
};

FileConverter::Target FileConverter::locate(const std::string& path) const {
  Target target;
  switch (plan_.kind) {
    case OutputPlan::Kind::kBeside:
      target.shownPath = outputPath_;
      target.folder = openFolder(AT_FDCWD, folderOf(outputPath_), false);
      break;
    case OutputPlan::Kind::kFile:
      target.shownPath = plan_.file;
      target.folder = openFolder(AT_FDCWD, folderOf(plan_.file), false);
      break;
    case OutputPlan::Kind::kUnderFolder: {
      const std::string inside = outputPathFor(pathUnderFolder(path));
      target.shownPath = plan_.folderName;
      if (!target.shownPath.ends_with('/')) target.shownPath += '/';
      target.shownPath += inside;
      target.folder = openFolder(plan_.folder, folderOf(inside), true);
      break;
    }
  }
  target.name = target.shownPath.substr(folderOf(target.shownPath).size());
  return target;
}

bool FileConverter::convertFile(const std::string& path) {
  try {
    return convert(path);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // What the file holds goes before its message, which needs some memory.
  state_ = ConverterState();
  input_ = ByteBuffer();
  reportNotEnoughMemory(reporter_);
  return false;
}

bool FileConverter::convert(const std::string& path) {
  const bool streams = plan_.streams;
  if (streams && ::isatty(STDOUT_FILENO)) {
    reporter_.printf("  Standard output is a terminal, no MIDI written\n");
    reporter_.logf("  Standard output is a terminal, no MIDI written\n");
    return false;
  }
  struct stat identity;
  switch (streams ? readStandardInput(input_, identity) : readInputFile(path, input_, identity)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotOpen:
      reporter_.printf("  Couldn't open file\n");
      reporter_.logf("  Failed\n");
      return false;
    case ReadResult::kTooLarge:
      reportTooLarge(reporter_);
      return false;
  }
  const std::span<const uint8_t> bytes = input_;
  if (!readContainer(state_, bytes, path, reporter_, outputPath_)) return false;
  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;
  if (streams) {
    reporter_.logf("  Writing to standard output\n");
    const bool complete = decodeSequence(state_, bytes, options_, reporter_);
    midiFilePieces(state_.tracks, heads, pieces);
    if (!writePieces(STDOUT_FILENO, pieces)) {
      reporter_.printf("  Cannot write output Midi file\n");
      reporter_.logf("  Can't write target\n");
      return false;
    }
    return complete;
  }

  Target target = locate(path);
  OutputKey key;
  struct stat folder;
  const bool reached = target.folder.valid() && ::fstat(target.folder.get(), &folder) == 0;
  if (reached) {
    if (isSameFileIn(target.folder.get(), target.name, identity)) {
      reporter_.printf("  Output would overwrite the input\n");
      reporter_.logf("  Target is the input file\n");
      return false;
    }
    key = {folder.st_dev, folder.st_ino, target.name};
    const auto earlier = written_.find(key);
    if (earlier != written_.end() &&
        earlier->second != std::pair(identity.st_dev, identity.st_ino)) {
      reporter_.printf("  Output would overwrite an output of this run\n");
      reporter_.logf("  Target written earlier in this run\n");
      return false;
    }
    if (plan_.noClobber && existsIn(target.folder.get(), target.name)) {
      reporter_.printf("  Output exists, not replaced\n");
      reporter_.logf("  Target exists, kept\n");
      return true;
    }
  }
  reporter_.logf("  Writing to %s\n", {target.shownPath});
  ReplacementFile output;
  if (!reached || !output.create(target.folder.get(), target.name)) {
    reporter_.printf("  Cannot open output Midi file\n");
    reporter_.logf("  Can't open target\n");
    return false;
  }
  const bool complete = decodeSequence(state_, bytes, options_, reporter_);
  midiFilePieces(state_.tracks, heads, pieces);
  switch (output.commit(pieces, plan_.noClobber)) {
    case ReplacementFile::Commit::kDone:
      written_[key] = {identity.st_dev, identity.st_ino};
      return complete;
    case ReplacementFile::Commit::kTargetExists:
      reporter_.printf("  Output exists, not replaced\n");
      reporter_.logf("  Target exists, kept\n");
      return complete;
    case ReplacementFile::Commit::kFailed:
      break;
  }
  reporter_.printf("  Cannot write output Midi file\n");
  reporter_.logf("  Can't write target\n");
  return false;
}

}  // namespace tonvert
