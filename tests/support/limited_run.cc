// Runs a program under limits that a test cannot put on a child itself
// without giving them up too:
//
//   limited_run [--memory BYTES] [--user NAME] PROGRAM ARGS...
//
// --memory caps the address space (RLIMIT_AS). --user runs the program as
// that user for good (supplementary groups dropped, then the user's group and
// user id set), which needs root: permissions block nothing for root, so the
// fault tests run the converter as an ordinary user when they run as root.
// Whatever the caller set (the working directory, other limits, ignored
// signals) carries over into the program. Exit status 126 when a step fails.

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* step) {
  std::fprintf(stderr, "limited_run: %s: %s\n", step, std::strerror(errno));
  std::exit(126);
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "--memory") == 0) {
      const rlim_t bytes = std::strtoull(argv[at + 1], nullptr, 10);
      const struct rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) fail("setrlimit");
    } else if (std::strcmp(argv[at], "--user") == 0) {
      const struct passwd* user = getpwnam(argv[at + 1]);
      if (user == nullptr) fail("getpwnam");
      if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
        fail("changing user");
      }
    } else {
      break;
    }
  }
  if (at >= argc) {
    std::fputs("usage: limited_run [--memory BYTES] [--user NAME] PROGRAM ARGS...\n", stderr);
    return 126;
  }
  execv(argv[at], argv + at);
  fail("execv");
}
