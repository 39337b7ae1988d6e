#include "cli/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonvert {
namespace {

// The most bytes one write takes before what it wrote is given back: a
// track of a gigabyte written in one call would need a gigabyte of new page
// cache before any of its own memory is free.
constexpr size_t kWriteChunk = size_t{32} << 20;

// Gives back the whole pages of [data, data + size): they read as zeros after.
void releasePages(void* data, size_t size) {
  static const auto kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// Writes the iovecs [first, last) whole.
bool writeAll(int fd, iovec* first, iovec* last) {
  while (first < last) {
    const auto count = static_cast<int>(std::min<ptrdiff_t>(last - first, IOV_MAX));
    const ssize_t n = ::writev(fd, first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what was written, which may end inside a piece.
    auto done = static_cast<size_t>(n);
    for (; first < last && done >= first->iov_len; ++first) done -= first->iov_len;
    if (done > 0) {
      first->iov_base = static_cast<uint8_t*>(first->iov_base) + done;
      first->iov_len -= done;
    }
  }
  return true;
}

// Writes the pieces in writes of at most about kWriteChunk bytes; with
// `release`, the memory of each large piece goes back as it is written.
bool writePieces(int fd, std::span<const std::span<const uint8_t>> pieces, bool release) {
  std::vector<iovec> parts;
  for (std::span<const uint8_t> piece : pieces) {
    for (size_t at = 0; at < piece.size(); at += kWriteChunk) {
      const size_t size = std::min(kWriteChunk, piece.size() - at);
      parts.push_back({const_cast<uint8_t*>(piece.data() + at), size});
    }
  }
  for (size_t first = 0; first < parts.size();) {
    size_t last = first;
    for (size_t bytes = 0; last < parts.size() && bytes < kWriteChunk; ++last) {
      bytes += parts[last].iov_len;
    }
    // writeAll moves the iovecs past what it wrote: what to give back is kept.
    std::vector<iovec> written;
    if (release) written.assign(parts.begin() + first, parts.begin() + last);
    if (!writeAll(fd, parts.data() + first, parts.data() + last)) return false;
    if (release) {
      for (const iovec& part : written) {
        if (part.iov_len >= kWriteChunk / 2) releasePages(part.iov_base, part.iov_len);
      }
    }
    first = last;
  }
  return true;
}

// pread or pwrite of all `size` bytes at `offset`, in as many calls as it
// takes; false on an error or the end of the file.
template <typename Call, typename Byte>
bool wholeAt(Call call, int fd, uint64_t offset, Byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = call(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &identity) == 0 && S_ISREG(identity.st_mode);
  data.clear();
  if (ok) {
    // One read for the whole file; more only if it grew meanwhile. The
    // buffer is not filled first: read() writes every byte kept.
    const size_t expected = static_cast<size_t>(identity.st_size) + 1;
    for (;;) {
      const size_t want = data.size() < expected ? expected - data.size() : data.size();
      const ssize_t n = ::read(fd, data.room(want), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      data.commit(static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok;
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
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

bool writeAllAt(int fd, uint64_t offset, const uint8_t* data, size_t size) {
  return wholeAt(::pwrite, fd, offset, data, size);
}

bool ReplacementFile::readAt(uint64_t offset, uint8_t* data, size_t size) const {
  return wholeAt(::pread, fd_, offset, data, size);
}

bool ReplacementFile::truncate(uint64_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool ReplacementFile::commit(std::span<const std::span<const uint8_t>> pieces, bool release) {
  return finish(fd_ >= 0 && writePieces(fd_, pieces, release));
}

bool ReplacementFile::commitPlaced(std::span<const Placed> pieces, uint64_t size) {
  bool written = truncate(size);
  for (const Placed& piece : pieces) {
    written = written && writeAllAt(fd_, piece.offset, piece.bytes.data(), piece.bytes.size());
  }
  return finish(written);
}

bool ReplacementFile::finish(bool written) {
  if (fd_ < 0) return false;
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
