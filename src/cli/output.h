// Buffered writing to a file descriptor: messages are gathered in memory and
// written in large blocks, so a run that logs millions of lines makes few
// system calls.
#pragma once

#include <string>
#include <string_view>

namespace tonvert {

class BufferedOutput {
 public:
  explicit BufferedOutput(int fd = -1) : fd_(fd) {}
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;
  ~BufferedOutput() { flush(); }

  void setFd(int fd) { fd_ = fd; }
  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize) flush();
  }
  // Writes out what is buffered. Returns false when a write failed.
  bool flush();

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  int fd_;
  std::string buffer_;
};

// The conversion log "tonvert.log.txt" in the working directory. It is
// created, or emptied, by the first message of the run, and only then.
class ConversionLog {
 public:
  // False when the log could not be created; messages are then dropped.
  bool write(std::string_view text);
  void flush() { out_.flush(); }

 private:
  BufferedOutput out_;
  bool openTried_ = false;
  bool open_ = false;
};

}  // namespace tonvert
