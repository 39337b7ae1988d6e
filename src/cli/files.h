// The file work of a conversion: reading an input whole, and replacing an
// output only once its new content is completely on disk.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "midi/byte_buffer.h"

namespace tonvert {

// Reads the regular file `path` whole into `data`. Directories, devices and
// FIFOs are refused (a FIFO is not even waited on). `identity` receives the
// file's device and inode.
bool readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity);

// True when `path` exists and is the file `identity` names, under any name.
bool isSameFile(const std::string& path, const struct stat& identity);

// Writes `size` bytes at `offset` of `fd`, all or fails.
bool writeAllAt(int fd, uint64_t offset, const uint8_t* data, size_t size);

// A new output written beside its target: create() makes a temporary file in
// the target's folder, commit() writes it (in as few calls as a piece of 32
// MiB at a time allows), closes it and renames it over the target. Whatever
// fails, the temporary is removed and an existing target stays as it was.
// With `release`, the memory of the large pieces is given back to the system
// as they are written, so that the file's pages can take it up: their whole
// pages then read as zeros.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { discard(); }

  bool create(const std::string& target);
  bool commit(std::span<const std::span<const uint8_t>> pieces, bool release);

  // For content written before the commit, each part at its own offset
  // (writeAllAt): the temporary, open for reading and writing. Its file
  // position, where commit() writes, stays at 0.
  int descriptor() const { return fd_; }
  bool readAt(uint64_t offset, uint8_t* data, size_t size) const;
  bool truncate(uint64_t size);
  // commit() of a file whose pieces go where they say, cut at `size`.
  struct Placed {
    uint64_t offset;
    std::span<const uint8_t> bytes;
  };
  bool commitPlaced(std::span<const Placed> pieces, uint64_t size);

 private:
  bool finish(bool written);
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace tonvert
