#include "cli/log_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "cli/files.h"
#include "cli/paths.h"

namespace tonvert {
namespace {

// The file the log goes to, when it exists: `identity` receives its device
// and inode.
bool logIdentity(const ConversionLog& log, struct stat& identity) {
  if (log.descriptor() >= 0) return log.fileSystem().fstat(log.descriptor(), &identity) == 0;
  const Destination* destination = log.destination();
  if (destination && destination->exists) identity = destination->info;
  return destination && destination->exists;
}

// True when `a` and `b` are one name: the same folder and file name.
bool sameName(FileSystem& fs, const Destination& a, const Destination& b) {
  struct stat folderA;
  struct stat folderB;
  return a.name == b.name && fs.fstatat(a.folder, "", &folderA, AT_EMPTY_PATH) == 0 &&
         fs.fstatat(b.folder, "", &folderB, AT_EMPTY_PATH) == 0 && sameFile(folderA, folderB);
}

// The first bytes of the files a log must never replace.
bool holdsSequenceOrMidi(FileSystem& fs, const Destination& file) {
  if (kindOf(file) != NodeKind::kRegular) return false;
  const UniqueFd fd(
      fs.openat(file.folder, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0),
      fs);
  char head[4];
  return fd.valid() && fs.read(fd.get(), head, sizeof head, 0) == sizeof head &&
         (std::memcmp(head, "RSEQ", 4) == 0 || std::memcmp(head, "MThd", 4) == 0);
}

// The log must replace no input, no output of the run, not the MIDI file on
// standard output and no sequence or MIDI file: the first of these it would
// is the error.
void checkLog(CommandLine& line, std::vector<InputFile>& inputs, const ConversionLog& log,
              int outputFolder) {
  FileSystem& fs = log.fileSystem();
  struct stat identity;
  const bool exists = logIdentity(log, identity);
  for (const InputFile& file : inputs) {
    const std::string& path = file.path;
    struct stat input;
    // Without a log file, an input can be the log only by its name.
    const bool same = line.streams()
                          ? exists && fs.fstat(STDIN_FILENO, &input) == 0 &&
                                S_ISREG(input.st_mode) && sameFile(input, identity)
                          : path == line.logPath ||
                                (exists && fs.fstatat(AT_FDCWD, path.c_str(), &input, 0) == 0 &&
                                 sameFile(input, identity));
    if (same) {
      line.addError(file.at, "tonvert: the log would replace the input " + path + "\n");
      return;
    }
  }
  const Destination* destination = log.destination();
  OutputPlan plan(line, outputFolder, fs);
  // With the MIDI file on standard output there is no output file (and no
  // copy of the inputs to say so).
  const std::span<InputFile> outputs(inputs.data(), line.toStandardOutput ? 0 : inputs.size());
  for (InputFile& file : outputs) {
    std::string shown;
    Destination output;
    const bool reached = plan.locate(file, shown, output);
    if (shown == line.logPath || (reached && destination && sameName(fs, *destination, output)) ||
        (reached && exists && output.exists && sameFile(output.info, identity))) {
      line.addError(file.at, "tonvert: the log would replace the output " + shown + "\n");
      return;
    }
    // Not walked again when it is placed; under -n it is, since a file
    // there is said to be kept before the decoding.
    file.outputMissing = reached && !output.exists && line.outputDir.empty() && !line.noClobber &&
                         output.folder == AT_FDCWD && output.name == shown;
  }
  if (line.toStandardOutput && log.descriptor() == STDOUT_FILENO) {
    line.addError(line.firstPathAt,
                  "tonvert: the log would go to standard output with the MIDI file\n");
  } else if (destination && holdsSequenceOrMidi(fs, *destination)) {
    line.addError(
        line.firstPathAt,
        "tonvert: " + log.path() + " holds a sequence or MIDI file; the log would replace it\n");
  }
}

}  // namespace

void checkFiles(CommandLine& line, std::vector<InputFile>& inputs, const ConversionLog& log) {
  FileSystem& fs = log.fileSystem();
  UniqueFd outputFolder(-1, fs);  // when it exists already
  if (!line.outputDir.empty()) {
    outputFolder = walkToFolder(AT_FDCWD, line.outputDir, false, fs);
    if (!outputFolder.valid() && errno == ENOTDIR) {
      line.addError(line.at("-o"), "tonvert: " + line.outputDir + " is not a folder\n");
    }
  }
  // Without a file the log is not written.
  if (line.logMode != LogMode::kNone && !inputs.empty()) {
    checkLog(line, inputs, log, outputFolder.get());
  }
}

}  // namespace tonvert
