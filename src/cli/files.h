// The file work of a conversion: reading an input whole, and putting an
// output in place only once its new content is completely on disk. Outputs
// are reached through a handle on their folder, so that a folder renamed
// meanwhile keeps no temporary and a path's length is limited only by what
// the system accepts for that folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/file_system.h"
#include "common/events.h"
#include "common/limits.h"
#include "midi/byte_buffer.h"

namespace tonvert {

// A file descriptor of `fs`, closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1, FileSystem& fs = FileSystem::system()) : fd_(fd), fs_(&fs) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_), fs_(other.fs_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    FileSystem* const fs = other.fs_;
    const int fd = other.release();
    reset();
    fs_ = fs;
    fd_ = fd;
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
  FileSystem* fs_;
};

// Reads the regular file `path` (in `folder`) whole into `data`: kDone, kCannotOpenInput or
// kTooLarge. Directories, devices and FIFOs cannot be opened (a FIFO is not
// even waited on); a file larger than kMaxInputSize is refused before it is
// read. `identity` receives the file's device and inode. Throws
// std::bad_alloc when memory runs out.
Outcome readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity,
                      FileSystem& fs = FileSystem::system(), int folder = AT_FDCWD);

// Reads standard input to its end, whatever it is; an input larger than
// kMaxInputSize stops being read there and is refused, and one whose first
// 16 bytes are no RSEQ header stops being read after them, unless
// `anyBytes` (a text or MIDI file to make a sequence of) says it may.
Outcome readStandardInput(ByteBuffer& data, struct stat& identity, bool anyBytes = false);

// Writes the pieces to `fd` whole, one after another, in as many calls as
// short writes take, waiting on a non-blocking descriptor: at the file
// offset `offset`, or where the descriptor stands when it is -1. False
// (errno set) when a write fails.
bool writePieces(int fd, std::span<const std::span<const uint8_t>> pieces, int64_t offset = -1,
                 FileSystem& fs = FileSystem::system());

// True when `a` and `b` are one file: the same device and inode.
bool sameFile(const struct stat& a, const struct stat& b);

// Removes the temporary file of the run, if there is one. Safe to call from a
// signal handler: the handler of a fatal signal calls it before the process
// dies.
void removeTemporaryFiles();

// A new file written beside its target: create() makes an unnamed file in
// the target's folder (where the file system has none, a temporary file),
// write() puts bytes at places in it and read() reads them back, commit()
// names it, closes it and renames it onto the target. Whatever fails, or when the
// object goes before a commit, the temporary is removed and an existing
// target stays as it was. The folder's handle must stay open meanwhile.
class ReplacementFile {
 public:
  explicit ReplacementFile(FileSystem& fs = FileSystem::system()) : fs_(fs) {}
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { discard(); }

  // Without `unnamed`, a temporary name from the start (the log, put in
  // place at once). With `missing` (the target was found missing), the
  // commit links the file there, which saves a rename; of what has appeared
  // there meanwhile, only a regular file is replaced.
  bool create(int folder, std::string_view target, bool unnamed = true, bool missing = false);

  // False, the temporary removed, when the pieces cannot be written.
  bool write(uint64_t offset, std::span<const std::span<const uint8_t>> pieces);
  // `bytes` from byte `offset` on; false, the temporary removed, when they
  // cannot be read.
  bool read(uint64_t offset, std::span<uint8_t> bytes);

  enum class Commit { kDone, kTargetExists, kFailed };
  // With `keepExisting`, a target that exists by then is left alone and the
  // new content dropped (kTargetExists). A file written past `size` is cut there.
  Commit commit(bool keepExisting = false, uint64_t size = UINT64_MAX);

  // Renames the temporary onto the target while it stays open and hands its
  // descriptor over (the log, which is written after it is in place). -1
  // when the rename fails.
  int placeOpen();

  // Removes the temporary, if there is one.
  void discard();

 private:
  // The temporary has become the target: nothing to remove.
  void forget();
  // A temporary name that `make(name)` gives the file: false, errno EEXIST,
  // when the name is taken.
  template <typename Make>
  bool nameTemporary(Make make);
  // The unnamed file linked as `name`, or as a temporary.
  bool linkAs(const char* name);
  bool nameUnnamed();

  FileSystem& fs_;
  int folder_ = -1;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool unnamed_ = false;  // the file has no name yet
  bool missing_ = false;  // the target was found missing
  uint64_t written_ = 0;  // past the furthest byte written
};

}  // namespace tonvert
