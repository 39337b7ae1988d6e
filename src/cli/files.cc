#include "cli/files.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "rseq/container.h"

namespace tonvert {
namespace {

// After a read or write of `fd` failed: true when it is to be tried again,
// for an interrupted call, or for a non-blocking descriptor once it is
// `ready` (POLLIN, POLLOUT).
bool awaitRetry(int fd, short ready) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN) return false;
  pollfd wait{fd, ready, 0};
  ::poll(&wait, 1, -1);
  return true;
}

}  // namespace

bool writePieces(int fd, std::span<const std::span<const uint8_t>> pieces, int64_t offset,
                 FileSystem& fs) {
  std::vector<iovec> parts;
  for (std::span<const uint8_t> piece : pieces) {
    if (!piece.empty()) parts.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
  }
  for (iovec* first = parts.data(); first != parts.data() + parts.size();) {
    const auto count =
        static_cast<int>(std::min<ptrdiff_t>(parts.data() + parts.size() - first, IOV_MAX));
    const ssize_t n = fs.write(fd, first, count, offset);
    if (n < 0 && awaitRetry(fd, POLLOUT)) continue;
    if (n == 0) errno = EIO;  // nothing written of a piece not empty
    if (n <= 0) return false;
    if (offset >= 0) offset += n;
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

namespace {

// The temporary files that exist at a moment, for removeTemporaryFiles: a
// name is written before its folder is published, and the folder is cleared
// before the name may change.
struct TemporarySlot {
  std::atomic<int> folder{-1};
  char name[48];
};
TemporarySlot temporaries[2];
static_assert(std::atomic<int>::is_always_lock_free);

// False when no slot is free: the temporary is then not made.
bool registerTemporary(int folder, const std::string& name) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.folder.load() != -1 || name.size() >= sizeof slot.name) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder.store(folder);
    return true;
  }
  return false;
}

void unregisterTemporary(int folder, const std::string& name) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.folder.load() == folder && name == slot.name) slot.folder.store(-1);
  }
}

// Reads `fd` to its end, or until `data` holds `stop` bytes; `expected` is
// the size it is likely to have. With `sized`, it is the size of a regular
// file at its open: a read gives less than asked of a regular file only at
// its end, so reads that stop there (asked one more) need no read to see it.
Outcome readAll(FileSystem& fs, int fd, size_t expected, ByteBuffer& data, bool sized = false,
                uint64_t stop = kMaxInputSize + 1) {
  for (;;) {
    // To the expected size and one more, to see the end in one read; past it,
    // double what was read; never past `stop`.
    const size_t size = data.size();
    const auto want = static_cast<size_t>(std::min<uint64_t>(
        size < expected ? expected + 1 - size : std::max<size_t>(size, 1 << 16), stop - size));
    const ssize_t n = fs.read(fd, data.room(want), want, -1);
    if (n < 0 && awaitRetry(fd, POLLIN)) continue;
    if (n < 0) return Outcome::kCannotOpenInput;
    if (n == 0) return Outcome::kDone;
    data.commit(static_cast<size_t>(n));
    if (data.size() > kMaxInputSize) return Outcome::kTooLarge;
    if (data.size() >= stop) return Outcome::kDone;
    if (sized && data.size() == expected) return Outcome::kDone;
  }
}

// The identifier and the magic that open every RSEQ file.
bool beginsRseqFile(std::span<const uint8_t> bytes) {
  const auto word = [&](size_t at, bool little) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | bytes[little ? at + 3 - i : at + i];
    return value;
  };
  return word(0, true) == kRseqId && word(4, false) == kRseqMagic;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) fs_->close(fd_);
  fd_ = fd;
}

Outcome readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity,
                      FileSystem& fs, int folder) {
  data.clear();
  const UniqueFd fd(fs.openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0), fs);
  if (!fd.valid() || fs.fstat(fd.get(), &identity) != 0 || !S_ISREG(identity.st_mode)) {
    return Outcome::kCannotOpenInput;
  }
  if (static_cast<uint64_t>(identity.st_size) > kMaxInputSize) return Outcome::kTooLarge;
  return readAll(fs, fd.get(), static_cast<size_t>(identity.st_size), data, true);
}

Outcome readStandardInput(ByteBuffer& data, struct stat& identity, bool anyBytes) {
  data.clear();
  if (::fstat(STDIN_FILENO, &identity) != 0) return Outcome::kCannotOpenInput;
  const uint64_t expected = S_ISREG(identity.st_mode) ? static_cast<uint64_t>(identity.st_size) : 0;
  if (expected > kMaxInputSize) return Outcome::kTooLarge;
  // Bytes that begin no RSEQ file end the reading: the container refuses
  // them as it would the whole, and a stream that never ends is not waited on.
  constexpr size_t kHeaderSize = 16;
  FileSystem& fs = FileSystem::system();
  if (anyBytes) return readAll(fs, STDIN_FILENO, static_cast<size_t>(expected), data);
  const Outcome head = readAll(fs, STDIN_FILENO, kHeaderSize - 1, data, false, kHeaderSize);
  if (head != Outcome::kDone || data.size() < kHeaderSize || !beginsRseqFile(data)) return head;
  return readAll(fs, STDIN_FILENO, static_cast<size_t>(expected), data);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void removeTemporaryFiles() {
  for (TemporarySlot& slot : temporaries) {
    const int folder = slot.folder.load();
    if (folder != -1) ::unlinkat(folder, slot.name, 0);
  }
}

bool ReplacementFile::create(int folder, std::string_view target, bool unnamed, bool missing) {
  discard();
  folder_ = folder;
  target_ = target;
  missing_ = missing;
  written_ = 0;
  // Unnamed until it is complete, so that a process killed meanwhile leaves
  // nothing; named through /proc, which needs no privilege. 0666 less the
  // umask, as a plain create of the target would give; open for reading too,
  // as a MIDI file's tracks may be read back to be moved.
  // Whether /proc is there is the process's, looked at once: not through
  // `fs_`, so that the first file system asked does not answer for all.
  static const bool procLinks = ::access("/proc/self/fd", F_OK) == 0;
  if (unnamed && procLinks) {
    fd_ = fs_.openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    if (unnamed_) return true;
  }
  // File systems without unnamed files: a temporary name from the start.
  return nameTemporary([this](const char* name) {
    fd_ = fs_.openat(folder_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
}

template <typename Make>
bool ReplacementFile::nameTemporary(Make make) {
  // The process id is read once: it does not change for the run.
  static const std::string prefix = ".tonvert-" + std::to_string(::getpid()) + "-";
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = prefix + std::to_string(counter++) + ".tmp";
    // Known before it exists: a signal between the two leaves nothing behind.
    if (!registerTemporary(folder_, temporary_)) break;
    if (make(temporary_.c_str())) return true;
    unregisterTemporary(folder_, temporary_);
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

bool ReplacementFile::linkAs(const char* name) {
  // The descriptor itself where the process may (CAP_DAC_READ_SEARCH): one
  // lookup less than its name in /proc, which needs no privilege.
  static bool byDescriptor = true;
  if (byDescriptor) {
    if (fs_.linkat(fd_, "", folder_, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    byDescriptor = false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return fs_.linkat(AT_FDCWD, self.c_str(), folder_, name, AT_SYMLINK_FOLLOW) == 0;
}

bool ReplacementFile::nameUnnamed() {
  unnamed_ = false;
  return nameTemporary([this](const char* name) { return linkAs(name); });
}

bool ReplacementFile::write(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  if (fd_ >= 0 && writePieces(fd_, pieces, static_cast<int64_t>(offset), fs_)) {
    for (std::span<const uint8_t> piece : pieces) offset += piece.size();
    written_ = std::max(written_, offset);
    return true;
  }
  discard();
  return false;
}

bool ReplacementFile::read(uint64_t offset, std::span<uint8_t> bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = fs_.read(fd_, bytes.data(), bytes.size(), static_cast<int64_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offset += static_cast<uint64_t>(n);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  if (bytes.empty()) return true;
  discard();
  return false;
}

ReplacementFile::Commit ReplacementFile::commit(bool keepExisting, uint64_t size) {
  if (fd_ < 0) return Commit::kFailed;
  if (written_ > size && fs_.ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    discard();
    return Commit::kFailed;
  }
  if (unnamed_ && (keepExisting || missing_)) {
    // Straight to the target, which a link never replaces.
    const bool placed = linkAs(target_.c_str());
    const int error = errno;
    if (placed || keepExisting || error != EEXIST) {
      const bool closed = fs_.close(fd_) == 0;
      fd_ = -1;
      unnamed_ = false;
      if (placed && closed) return Commit::kDone;
      if (placed) fs_.unlinkat(folder_, target_.c_str(), 0);
      return !placed && error == EEXIST ? Commit::kTargetExists : Commit::kFailed;
    }
    // A file that appeared since the target was found missing is replaced,
    // as one there before would have been; a link, device or FIFO is not.
    struct stat now;
    if (fs_.fstatat(folder_, target_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(now.st_mode)) {
      discard();
      return Commit::kFailed;
    }
  }
  if (unnamed_ && !nameUnnamed()) {
    discard();
    return Commit::kFailed;
  }
  const bool closed = fs_.close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    discard();
    return Commit::kFailed;
  }
  if (!keepExisting) {
    if (fs_.renameat2(folder_, temporary_.c_str(), folder_, target_.c_str(), 0) != 0) {
      discard();
      return Commit::kFailed;
    }
    forget();
    return Commit::kDone;
  }
  int placed =
      fs_.renameat2(folder_, temporary_.c_str(), folder_, target_.c_str(), RENAME_NOREPLACE);
  // File systems without the flag: a link fails the same way on a target that
  // exists, and leaves the temporary as a second name to remove.
  const bool link = placed != 0 && (errno == EINVAL || errno == ENOSYS);
  if (link) placed = fs_.linkat(folder_, temporary_.c_str(), folder_, target_.c_str(), 0);
  if (placed != 0) {
    const bool exists = errno == EEXIST;
    discard();
    return exists ? Commit::kTargetExists : Commit::kFailed;
  }
  if (link) {
    discard();
  } else {
    forget();
  }
  return Commit::kDone;
}

int ReplacementFile::placeOpen() {
  if (fd_ < 0 || (unnamed_ && !nameUnnamed()) ||
      fs_.renameat2(folder_, temporary_.c_str(), folder_, target_.c_str(), 0) != 0) {
    discard();
    return -1;
  }
  forget();
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void ReplacementFile::forget() {
  unregisterTemporary(folder_, temporary_);
  temporary_.clear();
}

void ReplacementFile::discard() {
  if (fd_ >= 0) fs_.close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temporary_.empty()) {
    fs_.unlinkat(folder_, temporary_.c_str(), 0);
    forget();
  }
}

}  // namespace tonvert
