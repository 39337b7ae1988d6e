#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tonvert {

bool BufferedOutput::flush() {
  bool ok = true;
  size_t done = 0;
  while (fd_ >= 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return ok;
}

bool ConversionLog::write(std::string_view text) {
  if (!openTried_) {
    openTried_ = true;
    const int fd = ::open("tonvert.log.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    open_ = fd >= 0;
    out_.setFd(fd);
  }
  if (open_) out_.write(text);
  return open_;
}

}  // namespace tonvert
