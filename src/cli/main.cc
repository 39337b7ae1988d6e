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
#include <memory>
#include <string>
#include <vector>

#include "cli/converter.h"
#include "cli/files.h"
#include "cli/folder_walk.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/paths.h"

namespace tonvert {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  for (int signal : kFatalSignals) {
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

// True when `path` leads to the file open as standard output.
bool isStandardOutput(const std::string& path) {
  struct stat named;
  struct stat out;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

// The errors that need the file system: an output folder that is something
// else, and a log that would replace an input.
void checkFiles(CommandLine& line) {
  Destination folder;
  if (!line.outputDir.empty() && (walkToDestination(AT_FDCWD, line.outputDir, {}, folder)
                                      ? folder.exists && kindOf(folder) != NodeKind::kFolder
                                      : errno == ENOTDIR)) {
    line.addError(line.at("-o"), "tonvert: " + line.outputDir + " is not a folder\n");
  }
  if (line.logMode == LogMode::kNone) return;
  struct stat log;
  const bool logExists = ::stat(line.logPath.c_str(), &log) == 0;
  const auto isLog = [&](const struct stat& input) {
    return logExists && input.st_dev == log.st_dev && input.st_ino == log.st_ino;
  };
  for (size_t i = 0; i < line.paths.size(); ++i) {
    const std::string path(line.paths[i]);
    struct stat input;
    const bool same =
        line.streams()
            ? ::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && isLog(input)
            : path == line.logPath || (::stat(path.c_str(), &input) == 0 && isLog(input));
    if (same) {
      line.addError(line.firstPathAt + i,
                    "tonvert: the log would replace the input " + path + "\n");
      return;
    }
  }
}

// The output folder of -o, made with its parents when it does not exist.
// Invalid, the reason said, when it cannot be.
UniqueFd makeOutputFolder(const std::string& name) {
  Destination found;
  UniqueFd folder;
  if (walkToDestination(AT_FDCWD, name, {.createFolders = true}, found)) {
    if (!found.exists) ::mkdirat(found.folder.get(), found.name.c_str(), 0777);
    folder = UniqueFd(::openat(found.folder.get(), found.name.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!folder.valid()) {
    BufferedOutput error(STDERR_FILENO);
    error.write("tonvert: cannot create the folder " + name + ": " + std::strerror(errno) + "\n");
  }
  return folder;
}

// The files to convert: those named, and with -r those under each folder
// named, each with what an output folder keeps of its path.
std::vector<WalkedFile> inputsOf(const CommandLine& line) {
  std::vector<WalkedFile> inputs;
  for (std::string_view path : line.paths) {
    const std::string name(path);
    struct stat info;
    if (line.recursive && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      walkFolder(name, keptUnderFolder(path), inputs);
    } else {
      inputs.push_back({name, std::string(keptUnderFolder(path))});
    }
  }
  return inputs;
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
  checkFiles(line);
  if (const CommandLineError* error = line.firstError()) {
    out.write(error->message);
    out.flush();
    return 1;
  }
  UniqueFd outputFolder;
  if (!line.outputDir.empty() && !line.paths.empty()) {
    outputFolder = makeOutputFolder(line.outputDir);
    if (!outputFolder.valid()) return 1;
  }
  line.toStandardOutput = line.streams() || line.outputFile == "-" ||
                          (!line.outputFile.empty() && isStandardOutput(line.outputFile));

  FileInput input(line.streams());
  const std::unique_ptr<Output> output = makeOutput(line, outputFolder.get(), input);
  // Standard output carries the MIDI file: the lines go to standard error.
  if (line.toStandardOutput) out.setFd(STDERR_FILENO);
  ConversionLog log(line.logMode, line.logPath);
  ConsoleReporter reporter(out, log, line.quiet);
  // Kept across files, so that a batch reuses its storage.
  ConverterState state;
  int status = 0;
  bool first = true;
  for (WalkedFile& file : inputsOf(line)) {
    const std::string& path = file.path;
    reporter.startFile(path);
    if (first && !reporter.logWorks()) {
      reporter.printf("  Cannot create %s, no log is written\n", {line.logPath});
    }
    first = false;
    input.path = path;
    input.kept = std::move(file.kept);
    if (!convertInput(input, *output, path, line.options, state, reporter)) status = 2;
    // What was said of each file reaches its destination before the next.
    log.flush();
    if (!out.flush()) status = 2;
  }
  return status;
}

}  // namespace
}  // namespace tonvert

int main(int argc, char** argv) { return tonvert::run(argc, argv); }
