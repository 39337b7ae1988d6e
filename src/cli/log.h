// Buffered writing to a file descriptor: messages are gathered in memory and
// written in large blocks, so a run that logs millions of lines makes few
// system calls. Every message ends its line, so each block holds whole lines.
#pragma once

#include <string>
#include <string_view>

#include "cli/files.h"
#include "cli/options.h"
#include "cli/paths.h"

namespace tonvert {

class BufferedOutput {
 public:
  explicit BufferedOutput(int fd = -1, FileSystem& fs = FileSystem::system()) : fd_(fd), fs_(fs) {}
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;
  ~BufferedOutput() { flush(); }

  void setFd(int fd) { fd_ = fd; }
  void write(std::string_view text) {
    if (failed_) return;
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize) flush();
  }
  // Writes out what is buffered. Returns false when a write has failed, now
  // or before: from then on nothing more is written.
  bool flush();
  bool failed() const { return failed_; }
  int error() const { return error_; }  // the errno of the failed write

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  int fd_;
  FileSystem& fs_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;
};

// Writes a line of the command line's own ("tonvert: ...") to standard error.
void printError(std::string_view line);

// The conversion log. Where it goes is found when it is made, before
// anything is converted: "-" is standard error, and a name that leads to the
// file open as standard output or standard error is written to that
// descriptor; any other name is walked by the output rules (walkToDestination:
// links of other users are not followed). The file is opened by the first
// message of the run and only then: a device or a FIFO is written through,
// without waiting for a reader; a regular file is replaced by a new one made
// beside it and renamed onto it (kReplace), or appended to (kAppend).
class ConversionLog {
 public:
  ConversionLog(LogMode mode, std::string path, FileSystem& fs = FileSystem::system());

  // False when the log could not be created; messages are then dropped.
  // Always true for LogMode::kNone, which writes nothing.
  bool write(std::string_view text);
  // False once a write of the log has failed (said once on standard error).
  bool flush();
  const std::string& path() const { return path_; }

  // Standard output or error (1, 2) when the log goes there; else -1.
  int descriptor() const { return stream_; }
  // The file the log goes to, when it is a name that could be reached.
  const Destination* destination() const { return reached_ ? &destination_ : nullptr; }
  FileSystem& fileSystem() const { return fs_; }

 private:
  int open() const;
  int openWithoutWaiting(int folder, const char* name, int flags) const;
  void noticeFailure();

  FileSystem& fs_;
  LogMode mode_;
  std::string path_;
  int stream_ = -1;
  bool reached_ = false;
  Destination destination_;
  UniqueFd fd_;
  BufferedOutput out_;
  bool openTried_ = false;
  bool failureShown_ = false;
};

}  // namespace tonvert
