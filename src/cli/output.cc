/*
 * Empties a memory buffer into a descriptor, and opens the conversion log when its first message
 * arrives. ConversionLog::write() makes a single attempt to open and hands the descriptor to the
 * buffer, so a failed attempt is not repeated for later messages. A failed write marks the buffer
 * as failed for good.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tonvert {

bool BufferedOutput::flush() {
  size_t done = 0;
  while (!failed_ && fd_ >= 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too, or the loop could spin without progress.
    if (n <= 0) failed_ = true;
    if (n > 0) done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

int ConversionLog::open() const {
  // Not blocked by a FIFO without a reader; once open, writes wait as usual.
  const auto openAsItIs = [this](int flags) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  };
  if (mode_ == LogMode::kAppend) return openAsItIs(O_APPEND | O_CREAT);
  struct stat info;
  if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? -1 : openAsItIs(0);
  }
  const size_t slash = path_.rfind('/');
  // Keeping the slash makes "/run.log" give the folder "/" and not an empty part.
  const std::string_view folderPath = slash == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(path_).substr(0, slash + 1);
  const UniqueFd folder = openFolder(AT_FDCWD, folderPath, false);
  if (!folder.valid()) return -1;
  ReplacementFile file;
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  if (!file.create(folder.get(), std::string_view(path_).substr(slash + 1))) return -1;
  return file.placeOpen();
}

bool ConversionLog::write(std::string_view text) {
  if (mode_ == LogMode::kNone) return true;
  if (!openTried_) {
    openTried_ = true;
    fd_.reset(open());
    out_.setFd(fd_.get());
  }
  if (fd_.valid()) out_.write(text);
  return fd_.valid();
}

}  // namespace tonvert
