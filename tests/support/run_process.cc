/*
 * Starts a program with its output captured and waits for it under a deadline. The child rewires
 * its standard streams, applies the options and execs, while the parent drains both output pipes,
 * reaps the child and then reads a third pipe. That pipe brings back a failed setup step, which
 * becomes an exception in the parent.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tonvert::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In the child between fork and exec only async-signal-safe calls are made.
// A failed step is reported through `errorFd` as errno and the step's name.
[[noreturn]] void die(int errorFd, const char* step) {
  // The writes below may change errno, so it is saved first.
  const int error = errno;
  (void)!::write(errorFd, &error, sizeof error);
  (void)!::write(errorFd, step, std::strlen(step));
  ::_exit(127);
}

[[noreturn]] void startChild(char* const* argv, const ProcessOptions& options, int outFd, int errFd,
                             int errorFd) {
  const int nullFd = ::open("/dev/null", O_RDONLY);
  if (nullFd < 0 || ::dup2(nullFd, STDIN_FILENO) < 0) die(errorFd, "stdin");
  if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0) die(errorFd, "dup2");
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    die(errorFd, "chdir");
  }
  // An ignored signal stays ignored across exec, so the setting reaches the new program.
  if (options.fileSizeLimit) {
    const struct rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      die(errorFd, "setrlimit");
    }
  }
  if (options.umask) ::umask(*options.umask);
  ::execv(argv[0], argv);
  die(errorFd, "execv");
}

double now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProcess: no program");
  // Built before the fork, because growing a vector allocates and the child must not. The pointers
  // borrow from argv.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int outPipe[2], errPipe[2], errorPipe[2];
  // The copies dup2 makes lack the close-on-exec flag, so the program keeps its standard streams
  // but not these descriptors. A successful exec closes the child's end of errorPipe, which the
  // parent then reads as end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errorPipe, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) startChild(args.data(), options, outPipe[1], errPipe[1], errorPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(errorPipe[1]);

  ProcessResult result;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  const double deadline = now() + options.timeoutSeconds;
  int open = 2;
  while (open > 0) {
    // Measured against a fixed deadline, so steady output does not extend it. Less than a
    // millisecond left truncates to 0 and counts as a timeout.
    const int waitMs = static_cast<int>((deadline - now()) * 1000);
    if (waitMs <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, waitMs) < 0 && errno != EINTR) fail("poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const struct pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int status = 0;
  // Waiting comes after draining, because a child blocked on a full pipe would not exit.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

  // A child that could not exec wrote errno and the failed step.
  char report[256];
  const ssize_t reported = ::read(errorPipe[0], report, sizeof report);
  ::close(errorPipe[0]);
  // With a 4-byte int, a failed execv reports 4 + 5 = 9 bytes, the last 5 being the step's name.
  // After a successful exec the count is 0.
  if (reported >= static_cast<ssize_t>(sizeof(int))) {
    int error = 0;
    std::memcpy(&error, report, sizeof error);
    errno = error;
    fail("starting " + argv[0] + " (" +
         std::string(report + sizeof(int), static_cast<size_t>(reported) - sizeof(int)) + ")");
  }
  return result;
}

}  // namespace tonvert::testing
