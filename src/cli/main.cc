// tonvert: converts each RSEQ file named on the command line into a Standard
// MIDI File (beside it, under an output folder, or to a named file).
// Progress goes to standard output, the detailed record to a log,
// "tonvert.log.txt" in the working folder unless the options say otherwise.
//
// Exit status: 1 without arguments or for a faulty command line, 2 when a
// named file was not converted or only in part, or standard output could not
// be written, 0 otherwise (also after --help and --version, which give 1
// when their text cannot be written).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "cli/files.h"
#include "cli/folder_walk.h"
#include "cli/log.h"
#include "cli/log_rules.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/paths.h"
#include "cli/progress.h"
#include "cli/signals.h"

namespace tonvert {
namespace {

// True when `path` leads to the file open as standard output.
bool isStandardOutput(const std::string& path) {
  struct stat named;
  struct stat out;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         sameFile(named, out);
}

// True when standard output may be read as it comes (a terminal, a pipe, a
// socket) or is the file standard error goes to, whose lines must not pass
// it: what was said of each input is then written at its end. A file or a
// device such as /dev/null takes it in blocks, a system call less per input.
bool linesWatched() {
  struct stat out;
  struct stat err;
  if (::fstat(STDOUT_FILENO, &out) != 0 || S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode) ||
      ::isatty(STDOUT_FILENO)) {
    return true;
  }
  return S_ISREG(out.st_mode) && ::fstat(STDERR_FILENO, &err) == 0 && sameFile(out, err);
}

// The files to convert, each with what an output folder keeps of its path.
std::vector<InputFile> inputsOf(const CommandLine& line) {
  std::vector<InputFile> inputs;
  std::vector<WalkedFile> walked;
  for (size_t i = 0; i < line.paths.size(); ++i) {
    const std::string name(line.paths[i]);
    struct stat info;
    walked.clear();
    if (line.recursive && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      walkFolder(name, keptUnderFolder(name), fileNamesOf(line.mode).inputs, walked);
    } else {
      walked.push_back({name, std::string(keptUnderFolder(name)), nullptr, name});
    }
    for (WalkedFile& file : walked) {
      inputs.push_back({std::move(file.path), std::move(file.kept), line.firstPathAt + i,
                        std::move(file.base), std::move(file.from)});
    }
  }
  return inputs;
}

// The output folder of -o, made with its parents when it does not exist.
// Invalid, the reason said, when it cannot be.
UniqueFd makeOutputFolder(const std::string& name) {
  UniqueFd folder = walkToFolder(AT_FDCWD, name, true);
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

// Converts, or looks inside, each input in turn: the exit status.
int convertAll(const CommandLine& line, const std::vector<InputFile>& inputs, ConversionLog& log,
               BufferedOutput& out, int outputFolder) {
  // Standard output carries the MIDI file: the lines go to standard error.
  if (line.toStandardOutput) out.setFd(STDERR_FILENO);
  ConsoleReporter reporter(out, log, line.quiet,
                           line.mode == Mode::kConvert || makesSequences(line.mode));
  FileDriver driver(line, outputFolder, reporter);
  // Standard error a terminal, and the run not standard input's: on after
  // about a second, unless -q; --progress shows it at once, also with -q.
  const bool shown =
      ::isatty(STDERR_FILENO) && !line.streams() &&
      (line.progress == ProgressMode::kOn || (line.progress == ProgressMode::kLong && !line.quiet));
  Progress progress(shown, line.progress == ProgressMode::kOn, inputs.size());
  const bool watched = linesWatched();
  int status = 0;
  bool first = true;
  for (const InputFile& file : inputs) {
    progress.starting(file.path);
    bool done = false;
    if (line.mode != Mode::kConvert && !makesSequences(line.mode)) {
      done = driver.lookInside(file, out);
    } else {
      reporter.startFile(file.path);
      if (first && !reporter.logWorks()) reporter.report(Event::kNoLog, {line.logPath});
      first = false;
      done = makesSequences(line.mode) ? driver.make(file) : driver.convert(file);
    }
    if (!done) status = 2;
    // The log has what was said of each file before the next.
    if (!log.flush()) status = 2;
    if (watched ? !out.flush() : out.failed()) status = 2;
    progress.done(driver.lastSize());
    hintAtOption(file.path);
  }
  if (!out.flush()) status = 2;
  return status;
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
  // Standard input's output goes to standard output, unless --output names
  // a file (which only the modes that make sequences allow).
  line.toStandardOutput = (line.mode == Mode::kConvert || makesSequences(line.mode)) &&
                          ((line.streams() && line.outputFile.empty()) || line.outputFile == "-" ||
                           (!line.outputFile.empty() && isStandardOutput(line.outputFile)));
  std::vector<InputFile> inputs = inputsOf(line);
  // A folder walked for its files names more than one input with one argument.
  if (!line.outputFile.empty() && line.paths.size() == 1 && inputs.size() > 1) {
    line.addError(line.at("--output"), "tonvert: --output takes one file, and the run has " +
                                           std::to_string(inputs.size()) + "\n");
  }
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

  return convertAll(line, inputs, log, out, outputFolder.get());
}

}  // namespace
}  // namespace tonvert

int main(int argc, char** argv) { return tonvert::run(argc, argv); }
