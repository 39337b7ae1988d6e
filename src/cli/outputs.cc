/*
 * Decides where each input's output goes, refuses places it must not take, and writes it there or
 * to standard output. FileOutputs keeps the destination and key that place() works out, and open()
 * and commit() rely on them, so the calls must come in that order, one input at a time. commit()
 * records each finished output, which is how place() recognises a later input leading to the same
 * name.
 */
#include "cli/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "api/convert_file.h"
#include "cli/files.h"
#include "midi/midi_file.h"

namespace tonvert {

// A part counts only when it is exactly "..", so "a..b/c" stays whole, while "../a/b.rseq" matches
// at characters 0 to 2 and keeps just "b.rseq".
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

bool OutputPlan::locate(const InputFile& file, std::string& shown, Destination& output,
                        bool createFolders) {
  if (!line_.outputFile.empty()) {
    shown = line_.outputFile;
    if (file.outputMissing) return folders_.missing(AT_FDCWD, shown, output);
    return folders_.walk(AT_FDCWD, shown, {}, output);
  }
  if (line_.outputDir.empty()) {
    shown = outputNameFor(line_.mode, file.path);
    if (file.outputMissing) return folders_.missing(AT_FDCWD, shown, output);
    return folders_.walk(AT_FDCWD, shown, {}, output);
  }
  const std::string inside = outputNameFor(line_.mode, file.kept);
  shown = pathInFolder(line_.outputDir, inside);
  return outputFolder_ >= 0 &&
         folders_.walk(outputFolder_, inside, {.beneath = true, .createFolders = createFolders},
                       output);
}

Placement FileOutputs::place(const InputFile& file, const struct stat& identity) {
  placed_ = file;
  input_ = {identity.st_dev, identity.st_ino};
  reached_ = plan_.locate(file, shown_, destination_);
  const Placement go{Outcome::kDone, shown_};
  struct stat folder;
  // An unreachable name is found out by open(), after the "Writing to" line.
  if (!reached_ || !plan_.identify(destination_, folder)) {
    // Makes open() walk again when there is an -o folder, and otherwise report kCannotOpen.
    reached_ = false;
    return go;
  }
  if (destination_.exists && sameFile(destination_.info, identity)) {
    return {Outcome::kIsTheInput, shown_};
  }
  key_ = {folder.st_dev, folder.st_ino, destination_.name};
  const auto earlier = written_.find(key_);
  // This comes before the -n check, which would report the output written earlier in this run as
  // kExistsKept. The same input given twice passes here.
  if (earlier != written_.end() && earlier->second != input_) {
    return {Outcome::kWrittenEarlier, shown_};
  }
  if (line_.noClobber && kindOf(destination_) == NodeKind::kRegular) {
    return {Outcome::kExistsKept, shown_};
  }
  if (keepsWhatExists() && destination_.exists) return {Outcome::kExistsNotForced, shown_};
  return go;
}

Outcome FileOutputs::open() {
  // Under -o, folders missing on the way are made now that the file is to be written.
  if (!reached_ && !line_.outputDir.empty() && outputFolder_ >= 0) {
    reached_ = plan_.locate(placed_, shown_, destination_, true);
    struct stat folder;
    if (reached_ && plan_.identify(destination_, folder)) {
      // place() returned before setting key_, which may still hold the previous input's, and
      // commit() records under it.
      key_ = {folder.st_dev, folder.st_ino, destination_.name};
    }
  }
  return reached_ && file_.open(destination_) ? Outcome::kDone : Outcome::kCannotOpen;
}

bool FileOutputs::put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  return file_.put(offset, pieces);
}

uint64_t FileOutputs::streamsFrom() const {
  // The environment is read once, at the first call.
  static const bool everyTrack = std::getenv("TONVERT_STREAM_EVERY_TRACK") != nullptr;
  if (!file_.replaces()) return UINT64_MAX;
  return everyTrack ? 0 : kStreamedTrackBytes;
}

Outcome FileOutputs::commit(uint64_t size) {
  switch (file_.commit(line_.noClobber || keepsWhatExists(), size)) {
    case ReplacementFile::Commit::kDone:
      // Recorded only after success, so a failed output does not block a later input that leads to
      // the same name.
      written_[key_] = input_;
      return Outcome::kDone;
    case ReplacementFile::Commit::kTargetExists:
      // Either rule makes the commit keep an existing file; when both hold, -n decides the outcome
      // reported.
      return line_.noClobber ? Outcome::kExistsKept : Outcome::kExistsNotForced;
    case ReplacementFile::Commit::kFailed:
      break;
  }
  return Outcome::kCannotWrite;
}

// The offset is ignored, so pieces go out in the order of the calls.
bool StandardOutput::put(uint64_t, std::span<const std::span<const uint8_t>> pieces) {
  // A failed write fails the file, whatever later puts do.
  failed_ = failed_ || !writePieces(STDOUT_FILENO, pieces);
  return !failed_;
}

}  // namespace tonvert
