// tonvert: converts each RSEQ file named on the command line into a Standard
// MIDI File (beside it, under an output folder, or to a named file).
// Progress goes to standard output, the detailed record to a log,
// "tonvert.log.txt" in the working folder unless the options say otherwise.
//
// Exit status: 1 without arguments or for a faulty command line, 2 when a
// named file was not converted or only in part, or standard output could not
// be written, 0 otherwise (also after --help and --version, which give 1
// when their text cannot be written).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/sequence_info.h"
#include "cli/converter.h"
#include "cli/facts_output.h"
#include "cli/files.h"
#include "cli/folder_walk.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/paths.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

// The signals that end the process by default, but for SIGKILL and SIGSTOP
// and those of faults in the program itself; the real-time ones are added
// at run time.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGXCPU, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

// The temporary goes, then the process dies of the signal as it would have:
// the handler is reset on entry and the signal, blocked while it runs, is
// delivered again on its return.
extern "C" void onFatalSignal(int signal) {
  removeTemporaryFiles();
  ::raise(signal);
}

void handleSignals() {
  struct sigaction action = {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  std::vector<int> signals(std::begin(kFatalSignals), std::end(kFatalSignals));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  for (int signal : signals) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  // A full disk, a file-size limit or a closed pipe is a failed write, which
  // is reported; the run goes on.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `path` leads to the file open as standard output.
bool isStandardOutput(const std::string& path) {
  struct stat named;
  struct stat out;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         sameFile(named, out);
}

// A file to convert: one named, or with -r one under a folder named; `at`
// is the position of the argument it came from.
struct InputFile : WalkedFile {
  size_t at;
};

// The files to convert, each with what an output folder keeps of its path.
std::vector<InputFile> inputsOf(const CommandLine& line) {
  std::vector<InputFile> inputs;
  std::vector<WalkedFile> walked;
  for (size_t i = 0; i < line.paths.size(); ++i) {
    const std::string name(line.paths[i]);
    struct stat info;
    walked.clear();
    if (line.recursive && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      walkFolder(name, keptUnderFolder(name), walked);
    } else {
      walked.push_back({name, std::string(keptUnderFolder(name))});
    }
    for (WalkedFile& file : walked) inputs.push_back({std::move(file), line.firstPathAt + i});
  }
  return inputs;
}

// The file the log goes to, when it exists: `identity` receives its device
// and inode.
bool logIdentity(const ConversionLog& log, struct stat& identity) {
  if (log.descriptor() >= 0) return ::fstat(log.descriptor(), &identity) == 0;
  const Destination* destination = log.destination();
  if (destination && destination->exists) identity = destination->info;
  return destination && destination->exists;
}

// True when `a` and `b` are one name: the same folder and file name.
bool sameName(const Destination& a, const Destination& b) {
  struct stat folderA;
  struct stat folderB;
  return a.name == b.name && ::fstatat(a.folder, "", &folderA, AT_EMPTY_PATH) == 0 &&
         ::fstatat(b.folder, "", &folderB, AT_EMPTY_PATH) == 0 && sameFile(folderA, folderB);
}

// Where the output of `file` goes, as the outputs of makeOutput put it,
// with the path the messages give it.
bool outputOf(const CommandLine& line, int outputFolder, const InputFile& file,
              FolderKeeper& folders, std::string& shown, Destination& output) {
  if (!line.outputFile.empty()) {
    shown = line.outputFile;
    return folders.walk(AT_FDCWD, shown, {}, output);
  }
  if (line.outputDir.empty()) {
    shown = outputPathFor(file.path);
    return folders.walk(AT_FDCWD, shown, {}, output);
  }
  const std::string inside = outputPathFor(file.kept);
  shown = pathInFolder(line.outputDir, inside);
  return outputFolder >= 0 && folders.walk(outputFolder, inside, {.beneath = true}, output);
}

// The first bytes of the files a log must never replace.
bool holdsSequenceOrMidi(const Destination& file) {
  if (kindOf(file) != NodeKind::kRegular) return false;
  const UniqueFd fd(
      ::openat(file.folder, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  char head[4];
  return fd.valid() && ::pread(fd.get(), head, sizeof head, 0) == sizeof head &&
         (std::memcmp(head, "RSEQ", 4) == 0 || std::memcmp(head, "MThd", 4) == 0);
}

// The log must replace no input, no output of the run, not the MIDI file on
// standard output and no sequence or MIDI file: the first of these it would
// is the error.
void checkLog(CommandLine& line, const std::vector<InputFile>& inputs, const ConversionLog& log,
              int outputFolder) {
  struct stat identity;
  const bool exists = logIdentity(log, identity);
  for (const InputFile& file : inputs) {
    const std::string& path = file.path;
    struct stat input;
    // Without a log file, an input can be the log only by its name.
    const bool same = line.streams()
                          ? exists && ::fstat(STDIN_FILENO, &input) == 0 &&
                                S_ISREG(input.st_mode) && sameFile(input, identity)
                          : path == line.logPath || (exists && ::stat(path.c_str(), &input) == 0 &&
                                                     sameFile(input, identity));
    if (same) {
      line.addError(file.at, "tonvert: the log would replace the input " + path + "\n");
      return;
    }
  }
  const Destination* destination = log.destination();
  FolderKeeper folders;
  // With the MIDI file on standard output there is no output file (and no
  // copy of the inputs to say so).
  const std::span<const InputFile> outputs(inputs.data(),
                                           line.toStandardOutput ? 0 : inputs.size());
  for (const InputFile& file : outputs) {
    std::string shown;
    Destination output;
    const bool reached = outputOf(line, outputFolder, file, folders, shown, output);
    if (shown == line.logPath || (reached && destination && sameName(*destination, output)) ||
        (reached && exists && output.exists && sameFile(output.info, identity))) {
      line.addError(file.at, "tonvert: the log would replace the output " + shown + "\n");
      return;
    }
  }
  if (line.toStandardOutput && log.descriptor() == STDOUT_FILENO) {
    line.addError(line.firstPathAt,
                  "tonvert: the log would go to standard output with the MIDI file\n");
  } else if (destination && holdsSequenceOrMidi(*destination)) {
    line.addError(
        line.firstPathAt,
        "tonvert: " + log.path() + " holds a sequence or MIDI file; the log would replace it\n");
  }
}

// The errors that need the file system: an output folder that is something
// else, and the log.
void checkFiles(CommandLine& line, const std::vector<InputFile>& inputs, const ConversionLog& log) {
  Destination folder;
  UniqueFd outputFolder;  // when it exists already
  if (!line.outputDir.empty()) {
    const bool found = walkToDestination(AT_FDCWD, line.outputDir, {}, folder);
    if (found ? folder.exists && kindOf(folder) != NodeKind::kFolder : errno == ENOTDIR) {
      line.addError(line.at("-o"), "tonvert: " + line.outputDir + " is not a folder\n");
    } else if (found && folder.exists) {
      outputFolder = openFolderAt(folder);
    }
  }
  // Without a file the log is not written.
  if (line.logMode != LogMode::kNone && !inputs.empty()) {
    checkLog(line, inputs, log, outputFolder.get());
  }
}

// The output folder of -o, made with its parents when it does not exist.
// Invalid, the reason said, when it cannot be.
UniqueFd makeOutputFolder(const std::string& name) {
  Destination found;
  UniqueFd folder;
  if (walkToDestination(AT_FDCWD, name, {.createFolders = true}, found) &&
      (found.exists || ::mkdirat(found.folder, found.name.c_str(), 0777) == 0 || errno == EEXIST)) {
    folder = openFolderAt(found);
  }
  if (!folder.valid()) {
    printError("tonvert: cannot create the folder " + name + ": " + std::strerror(errno) + "\n");
  }
  return folder;
}

// A file name that reads like an option and names no file was likely meant as one.
void hintAtOption(std::string_view path) {
  struct stat info;
  const std::string name(path);
  if (name.size() > 1 && name[0] == '-' && ::lstat(name.c_str(), &info) != 0) {
    printError("tonvert: no file and no option " + name +
               " (options come before the first file; see tonvert --help)\n");
  }
}

// Looking inside: the file's facts or listing on standard output, its log
// lines in the log. False when it was not converted whole.
bool lookInside(const CommandLine& line, const std::string& path, FileInput& input,
                ConverterState& state, Reporter& reporter, BufferedOutput& out) {
  input.path = path;
  std::span<const uint8_t> bytes;
  const bool listed = line.mode == Mode::kList && input.read(bytes) == Outcome::kDone;
  InputSource read(bytes);  // standard input is read once
  const Info info = inspectInput(listed ? read : input, path, line.options, state, &reporter);
  if (line.mode == Mode::kList) {
    out.write("; file " + path + "\n");
    out.write(listed ? listing(bytes) : "; " + info.reason.value_or("") + "\n");
  } else {
    out.write(line.mode == Mode::kJson ? jsonLine(info) : infoText(info));
  }
  return info.status == "converted";
}

int run(int argc, char** argv) {
  handleSignals();
  BufferedOutput out(STDOUT_FILENO);
  if (argc < 2) {
    out.write(kUsage);
    return 1;
  }
  CommandLine line = scanCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  if (line.request != Request::kConvert) {
    // TONVERT_VERSION is the project version, defined by the build.
    out.write(line.request == Request::kHelp ? helpText() : "tonvert " TONVERT_VERSION "\n");
    return out.flush() ? 0 : 1;
  }
  line.toStandardOutput = line.mode == Mode::kConvert &&
                          (line.streams() || line.outputFile == "-" ||
                           (!line.outputFile.empty() && isStandardOutput(line.outputFile)));
  std::vector<InputFile> inputs = inputsOf(line);
  ConversionLog log(line.logMode, line.logPath);
  checkFiles(line, inputs, log);
  if (const CommandLineError* error = line.firstError()) {
    printError(error->message);
    return 1;
  }
  UniqueFd outputFolder;
  if (!line.outputDir.empty() && !line.paths.empty()) {
    outputFolder = makeOutputFolder(line.outputDir);
    if (!outputFolder.valid()) return 1;
  }

  FileInput input(line.streams());
  const std::unique_ptr<Output> output = makeOutput(line, outputFolder.get(), input);
  // Standard output carries the MIDI file: the lines go to standard error.
  if (line.toStandardOutput) out.setFd(STDERR_FILENO);
  ConsoleReporter reporter(out, log, line.quiet);
  // Kept across files, so that a batch reuses its storage.
  ConverterState state;
  int status = 0;
  bool first = true;
  for (InputFile& file : inputs) {
    const std::string& path = file.path;
    bool done = false;
    if (line.mode != Mode::kConvert) {
      done = lookInside(line, path, input, state, reporter, out);
    } else {
      reporter.startFile(path);
      if (first && !reporter.logWorks()) {
        reporter.printf("  Cannot create %s, no log is written\n", {line.logPath});
      }
      first = false;
      input.path = path;
      input.kept = std::move(file.kept);
      done = convertInput(input, *output, path, line.options, state, reporter);
    }
    if (!done) status = 2;
    // What was said of each file reaches its destination before the next.
    if (!log.flush()) status = 2;
    if (!out.flush()) status = 2;
    hintAtOption(path);
  }
  return status;
}

}  // namespace
}  // namespace tonvert

int main(int argc, char** argv) { return tonvert::run(argc, argv); }
