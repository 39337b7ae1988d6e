#include "cli/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tonvert {
namespace {

// The one line of the run, guarded by `terminal`: shown while `drawn`.
std::mutex terminal;
bool drawn = false;

// Erases the line; `terminal` held.
void erase() {
  if (!drawn) return;
  drawn = false;
  static constexpr char kErase[] = "\r\x1b[K";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
}

// True when `fd` writes to the terminal that standard error is.
bool onTerminal(int fd) {
  struct stat at;
  struct stat err;
  return fd == STDERR_FILENO || (::isatty(fd) && ::fstat(fd, &at) == 0 &&
                                 ::fstat(STDERR_FILENO, &err) == 0 && at.st_rdev == err.st_rdev);
}

}  // namespace

Progress::Progress(bool shown, bool now, size_t files) : files_(files) {
  if (!shown) return;
  thread_ = std::thread([this, now] {
    if (!now) {
      std::unique_lock<std::mutex> lock(terminal);
      if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) return;
    }
    run();
  });
}

Progress::~Progress() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(terminal);
    stop_ = true;
    erase();
  }
  wake_.notify_all();
  thread_.join();
}

void Progress::starting(const std::string& path) {
  if (!thread_.joinable()) return;
  const std::lock_guard<std::mutex> lock(terminal);
  path_ = path;
}

void Progress::done(uint64_t bytes) {
  if (!thread_.joinable()) return;
  const std::lock_guard<std::mutex> lock(terminal);
  ++done_;
  bytes_ += bytes;
}

std::unique_lock<std::mutex> Progress::clearFor(int fd) {
  std::unique_lock<std::mutex> lock(terminal);
  if (drawn && onTerminal(fd)) erase();
  return lock;
}

void Progress::run() {
  std::unique_lock<std::mutex> lock(terminal);
  while (!stop_) {
    draw();
    wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; });
  }
}

void Progress::draw() {
  char counts[96];
  std::snprintf(counts, sizeof counts, "\rtonvert: %zu of %zu files, %.1f MB, ", done_, files_,
                static_cast<double>(bytes_) / 1e6);
  std::string line = counts;
  // Bytes that would move the cursor are shown as '?'.
  for (const char c : path_) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  // Kept to the terminal's width: a line that wraps cannot be rewritten.
  winsize size{};
  const size_t width =
      ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
  if (line.size() > width + 1) line.resize(width + 1);
  line += "\x1b[K";
  drawn = ::write(STDERR_FILENO, line.data(), line.size()) > 0;
}

}  // namespace tonvert
