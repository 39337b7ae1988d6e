/*
 * Gathers text in memory and writes it to a descriptor in blocks, and builds the conversion log on
 * that. The log's constructor settles where it goes, a standard stream or a walked destination;
 * the first write opens it and hands the descriptor to the buffer. After a failed open every
 * message is dropped; after a failed write the buffer takes no more, and the failure is told once
 * on standard error.
 */
#include "cli/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/progress.h"

namespace tonvert {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Standard output or error (1, 2) when `path` names the file open there;
// else -1. The system follows the name (the links of /proc/self/fd too).
int standardStreamOf(FileSystem& fs, const std::string& path) {
  if (path == "-") return STDERR_FILENO;
  struct stat named;
  if (fs.fstatat(AT_FDCWD, path.c_str(), &named, 0) != 0) return -1;
  // Standard output is tried first: when both streams are open on one file, the answer is 1.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open;
    if (fs.fstat(fd, &open) == 0 && sameFile(named, open)) return fd;
  }
  return -1;
}

}  // namespace

bool BufferedOutput::flush() {
  if (!failed_ && fd_ >= 0 && !buffer_.empty()) {
    const auto progressAway = Progress::clearFor(fd_);
    const std::span<const uint8_t> whole = bytesOf(buffer_);
    failed_ = !writePieces(fd_, {&whole, 1}, -1, fs_);
    // Taken at once, before the end of progressAway or a later call can change errno.
    if (failed_) error_ = errno;
  }
  // Emptied also after a failure or without a descriptor, so that text that cannot be written does
  // not pile up.
  buffer_.clear();
  return !failed_;
}

void printError(std::string_view line) {
  const auto progressAway = Progress::clearFor(STDERR_FILENO);
  const std::span<const uint8_t> whole = bytesOf(line);
  writePieces(STDERR_FILENO, {&whole, 1});
}

ConversionLog::ConversionLog(LogMode mode, std::string path, FileSystem& fs)
    : fs_(fs), mode_(mode), path_(std::move(path)), fd_(-1, fs), out_(-1, fs) {
  if (mode_ == LogMode::kNone) return;
  stream_ = standardStreamOf(fs_, path_);
  if (stream_ < 0) reached_ = walkToDestination(AT_FDCWD, path_, {}, destination_, fs_);
}

int ConversionLog::openWithoutWaiting(int folder, const char* name, int flags) const {
  // Not blocked by a FIFO without a reader; once open, writes wait as usual.
  const int fd =
      fs_.openat(folder, name, flags | O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) fs_.fcntl(fd, F_SETFL, fs_.fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  return fd;
}

int ConversionLog::open() const {
  // A duplicate, so that closing fd_ leaves the standard stream itself open.
  if (stream_ >= 0) return fs_.fcntl(stream_, F_DUPFD_CLOEXEC, 0);
  if (!reached_) return -1;
  const int folder = destination_.folder;
  const char* name = destination_.name.c_str();
  switch (kindOf(destination_)) {
    case NodeKind::kStream:
      return openWithoutWaiting(folder, name, 0);
    case NodeKind::kMissing:
    case NodeKind::kRegular: {
      // A name swapped for a FIFO since it was looked at fails as one would.
      if (mode_ == LogMode::kAppend) return openWithoutWaiting(folder, name, O_APPEND | O_CREAT);
      ReplacementFile file(fs_);
      return file.create(folder, destination_.name, false) ? file.placeOpen() : -1;
    }
    case NodeKind::kFolder:
    case NodeKind::kSocket:
      break;
  }
  return -1;
}

void ConversionLog::noticeFailure() {
  if (!out_.failed() || failureShown_) return;
  failureShown_ = true;
  printError("tonvert: cannot write the log " + path_ + ": " + std::strerror(out_.error()) +
             "; the log is incomplete\n");
}

bool ConversionLog::write(std::string_view text) {
  if (mode_ == LogMode::kNone) return true;
  if (!openTried_) {
    // Set before the attempt: a log that cannot be opened is not tried again for each message.
    openTried_ = true;
    fd_.reset(open());
    out_.setFd(fd_.get());
  }
  if (!fd_.valid()) return false;
  out_.write(text);
  noticeFailure();
  // True even if this write has just failed; false is kept for a log that could not be opened, and
  // flush() reports failed writes.
  return true;
}

bool ConversionLog::flush() {
  const bool written = out_.flush();
  noticeFailure();
  return written;
}

}  // namespace tonvert
