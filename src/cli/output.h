// Buffered writing to a file descriptor: messages are gathered in memory and
// written in large blocks, so a run that logs millions of lines makes few
// system calls. Every message ends its line, so each block holds whole lines.
#pragma once

#include <string>
#include <string_view>

#include "cli/files.h"
#include "cli/options.h"

namespace tonvert {

class BufferedOutput {
 public:
  explicit BufferedOutput(int fd = -1) : fd_(fd) {}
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

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  int fd_;
  std::string buffer_;
  bool failed_ = false;
};

// The conversion log, opened by the first message of the run and only then.
// A log that replaces (kReplace) is a new file put in place of whatever
// regular file or symbolic link had its name, never written through a link;
// a FIFO, device or socket of that name is written to as it is, without
// waiting for a reader. An appended log (kAppend) keeps what the file holds.
class ConversionLog {
 public:
  ConversionLog(LogMode mode, std::string path) : mode_(mode), path_(std::move(path)) {}

  // False when the log could not be created; messages are then dropped.
  // Always true for LogMode::kNone, which writes nothing.
  bool write(std::string_view text);
  bool flush() { return out_.flush(); }
  const std::string& path() const { return path_; }

 private:
  int open() const;

  LogMode mode_;
  std::string path_;
  UniqueFd fd_;
  BufferedOutput out_;
  bool openTried_ = false;
};

}  // namespace tonvert
