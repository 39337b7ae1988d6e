// Running a program as a child process for tests: its standard output and
// error are captured, it runs in a chosen working directory, and a few
// process limits can be set for fault tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonvert::testing {

struct ProcessOptions {
  std::string workingDirectory;  // empty: the caller's
  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored, so a write beyond it fails.
  std::optional<uint64_t> fileSizeLimit;
  std::optional<mode_t> umask;
  int timeoutSeconds = 120;  // a hang guard only: the child is killed after it
};

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

// Runs `argv[0]` (a path, not looked up in PATH) with the arguments `argv`.
// Standard input is /dev/null. Throws std::runtime_error when the child
// cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tonvert::testing
