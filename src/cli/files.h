// The file work of a conversion: reading an input whole, and replacing an
// output only once its new content is completely on disk.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "midi/byte_buffer.h"

namespace tonvert {

// The largest input: offsets in the file are 32-bit.
inline constexpr uint64_t kMaxInputSize = (uint64_t{1} << 32) - 1;

enum class ReadResult { kRead, kCannotOpen, kTooLarge };

// Reads the regular file `path` whole into `data`. Directories, devices and
// FIFOs cannot be opened (a FIFO is not even waited on); a file larger than
// kMaxInputSize is refused before it is read. `identity` receives the
// file's device and inode. Throws std::bad_alloc when memory runs out.
ReadResult readInputFile(const std::string& path, ByteBuffer& data, struct stat& identity);

// True when `path` exists and is the file `identity` names, under any name.
bool isSameFile(const std::string& path, const struct stat& identity);

// A new output written beside its target: create() makes a temporary file in
// the target's folder, commit() writes the pieces one after another, closes
// the file and renames it over the target. Whatever fails, or when the
// object goes before a commit, the temporary is removed and an existing
// target stays as it was.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { discard(); }

  bool create(const std::string& target);
  bool commit(std::span<const std::span<const uint8_t>> pieces);

 private:
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace tonvert
