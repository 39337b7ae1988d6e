#include "cli/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tonvert {
namespace {

// Writes the pieces whole, in as many calls as short writes take.
bool writeAll(int fd, std::span<const std::span<const uint8_t>> pieces) {
  std::vector<iovec> parts;
  for (std::span<const uint8_t> piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
  }
  for (iovec* first = parts.data(); first != parts.data() + parts.size();) {
    const auto count =
        static_cast<int>(std::min<ptrdiff_t>(parts.data() + parts.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what was written, which may end inside a piece.
    auto done = static_cast<size_t>(n);
    const iovec* const end = parts.data() + parts.size();
    for (; first != end && done >= first->iov_len; ++first) done -= first->iov_len;
    if (done > 0) {
      first->iov_base = static_cast<uint8_t*>(first->iov_base) + done;
      first->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

ReadResult readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::kCannotOpen;
  ReadResult result = ReadResult::kCannotOpen;
  if (::fstat(fd, &identity) == 0 && S_ISREG(identity.st_mode)) {
    result = static_cast<uint64_t>(identity.st_size) > kMaxInputSize ? ReadResult::kTooLarge
                                                                     : ReadResult::kRead;
  }
  // One read for the whole file; more only if it grew meanwhile. The buffer
  // is not filled first: read() writes every byte kept.
  const size_t expected =
      result == ReadResult::kRead ? static_cast<size_t>(identity.st_size) + 1 : 0;
  while (result == ReadResult::kRead) {
    const size_t want = data.size() < expected ? expected - data.size() : data.size();
    const ssize_t n = ::read(fd, data.room(want), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = ReadResult::kCannotOpen;
    if (n <= 0) break;
    data.commit(static_cast<size_t>(n));
    if (data.size() > kMaxInputSize) result = ReadResult::kTooLarge;
  }
  ::close(fd);
  return result;
}

bool isSameFile(const std::string& path, const struct stat& identity) {
  struct stat other;
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == identity.st_dev &&
         other.st_ino == identity.st_ino;
}

bool ReplacementFile::create(const std::string& target) {
  discard();
  target_ = target;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = folder + ".tonvert-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter++) + ".tmp";
    // 0666 less the umask, as a plain create of the target would give.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

bool ReplacementFile::commit(std::span<const std::span<const uint8_t>> pieces) {
  if (fd_ < 0) return false;
  const bool written = writeAll(fd_, pieces);
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!written || !closed || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace tonvert
