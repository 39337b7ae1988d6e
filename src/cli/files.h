// The file work of a conversion: reading an input whole, and putting an
// output in place only once its new content is completely on disk. Outputs
// are reached through a handle on their folder, so that a folder renamed
// meanwhile keeps no temporary and a path's length is limited only by what
// the system accepts for that folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/conversion.h"
#include "common/limits.h"
#include "midi/byte_buffer.h"

namespace tonvert {

// A file descriptor, closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_;
};

// Reads the regular file `path` whole into `data`: kDone, kCannotOpenInput or
// kTooLarge. Directories, devices and FIFOs cannot be opened (a FIFO is not
// even waited on); a file larger than kMaxInputSize is refused before it is
// read. `identity` receives the file's device and inode. Throws
// std::bad_alloc when memory runs out.
Outcome readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity);

// Reads standard input to its end, whatever it is; an input larger than
// kMaxInputSize stops being read there and is refused, and one whose first
// 16 bytes are no RSEQ header stops being read after them.
Outcome readStandardInput(ByteBuffer& data, struct stat& identity);

// Writes the pieces to `fd` whole, one after another, in as many calls as
// short writes take, waiting on a non-blocking descriptor. False (errno set)
// when a write fails.
bool writePieces(int fd, std::span<const std::span<const uint8_t>> pieces);

// The folder `path` names, relative to the folder `base` (AT_FDCWD: the
// working folder), as a handle for the calls below; an empty path is `base`
// itself. With `create`, missing folders are made on the way, one at a time.
// Invalid when it cannot be opened (or made).
UniqueFd openFolder(int base, std::string_view path, bool create);

// True when `name` in `folder` exists (a symbolic link counts, whatever it
// points to).
bool existsIn(int folder, const std::string& name);

// True when `name` in `folder` is the file `identity` names, under any name.
bool isSameFileIn(int folder, const std::string& name, const struct stat& identity);

// Removes the temporary file of the run, if there is one. Safe to call from a
// signal handler: the handler of a fatal signal calls it before the process
// dies.
void removeTemporaryFiles();

// A new file written beside its target: create() makes a temporary file in
// the target's folder, commit() writes the pieces one after another, closes
// the file and renames it onto the target. Whatever fails, or when the
// object goes before a commit, the temporary is removed and an existing
// target stays as it was. The folder's handle must stay open meanwhile.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { discard(); }

  bool create(int folder, std::string_view target);

  enum class Commit { kDone, kTargetExists, kFailed };
  // With `keepExisting`, a target that exists by then is left alone and the
  // new content dropped (kTargetExists).
  Commit commit(std::span<const std::span<const uint8_t>> pieces, bool keepExisting = false);

  // Renames the temporary onto the target while it stays open and hands its
  // descriptor over (the log, which is written after it is in place). -1
  // when the rename fails.
  int placeOpen();

  // Removes the temporary, if there is one.
  void discard();

 private:
  // The temporary has become the target: nothing to remove.
  void forget();

  int folder_ = -1;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace tonvert
