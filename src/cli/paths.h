// Where a name given for writing leads, by tonvert's own rules rather than
// the system's: tonvert writes only where it was asked to, so it follows a
// symbolic link only when the link belongs to the user running it or to
// root (root converting a user's folder must never write through that
// user's `song.mid -> /etc/passwd`), whatever the system's link protection
// says. The walk is made one component at a time on folder handles, so what
// it finds is what the write reaches: the last component it returns is never
// a link, and a link swapped in meanwhile is replaced, not written through.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "cli/files.h"

namespace tonvert {

// The most links one walk follows, as the system's own limit.
inline constexpr int kMaxLinks = 40;

struct Destination {
  UniqueFd owned;         // the folder's handle, when the walk opened one
  int folder = AT_FDCWD;  // holds `name`: `owned`, the folder the walk began in or a kept one
  std::string name;       // the last component, not a link
  bool exists = false;
  struct stat info {};  // when it exists
};

// How a walk may go.
struct WalkRules {
  // Never above `base`: a ".." there, or an absolute link, fails (EXDEV).
  bool beneath = false;
  // Folders missing on the way are made (0777 less the umask).
  bool createFolders = false;
  bool operator==(const WalkRules&) const = default;
};

// Walks `path` from the folder `base` (AT_FDCWD: the working folder; an
// absolute path starts at the root unless `beneath`). False with errno set
// when it cannot be reached: EACCES for a link of another user, ELOOP past
// kMaxLinks, EXDEV for a way out of `base`, or what the system said. A
// dangling link leads to the missing file it names.
bool walkToDestination(int base, std::string_view path, WalkRules rules, Destination& out,
                       FileSystem& fs = FileSystem::system());

// Walks to one output after another as walkToDestination does, keeping the
// folder a walk arrived in: while outputs go to one folder, it is opened and
// its identity read once. Before it serves again, one look at the folder's
// part of the path (its last component not followed) shows it still leads
// to that folder, so the output goes where a first walk went; a folder
// replaced, moved or turned into a link meanwhile is walked to anew. The
// folders walks begin in stay open while the keeper serves.
class FolderKeeper {
 public:
  explicit FolderKeeper(FileSystem& fs = FileSystem::system()) : fs_(fs), kept_(-1, fs) {}
  // As walkToDestination.
  bool walk(int base, std::string_view path, WalkRules rules, Destination& out);
  // As walk() to `name`, a file name alone that a walk from `base` found
  // missing, without a look.
  bool missing(int base, std::string_view name, Destination& out);
  // The identity of `out.folder`, where the last walk arrived; false when it
  // cannot be read.
  bool identify(const Destination& out, struct stat& folder);

 private:
  // True when the kept folder is the one `folderPart` leads to from `base`.
  bool serves(int base, std::string_view folderPart, WalkRules rules) const;

  FileSystem& fs_;
  UniqueFd kept_;
  int keptBase_ = -1;
  WalkRules keptRules_;
  std::string keptPath_;  // the folder part of the path that led to it
  size_t keptDepth_ = 0;  // below its base, for `beneath`
  struct stat keptInfo_ {};
  int base_ = -1;            // the folder the last walk began in
  int identifiedBase_ = -1;  // the one whose identity baseInfo_ holds
  struct stat baseInfo_ {};
};

// A handle on the folder the walk arrived at; invalid (errno set) when it
// is no folder.
UniqueFd openFolderAt(const Destination& destination, FileSystem& fs = FileSystem::system());

// The folder `path` names, walked as walkToDestination walks, whether its
// last component names it or it ends in a folder of its own (".", "..",
// "sub/.."); with `create`, made with its parents when missing. Invalid,
// errno set, when it cannot be reached, is missing (ENOENT) or is no folder
// (ENOTDIR).
UniqueFd walkToFolder(int base, std::string_view path, bool create,
                      FileSystem& fs = FileSystem::system());

// The kinds of destination the output rules tell apart.
enum class NodeKind { kMissing, kRegular, kFolder, kStream, kSocket };
// kStream: a character or block device or a FIFO, written through as it is.
NodeKind kindOf(const Destination& destination);

// A file written where a walk arrived: a regular file (or none yet) is
// replaced whole through a ReplacementFile beside it; a device or a FIFO is
// opened as it is (no truncation; a FIFO without a reader fails at once
// rather than waiting for one) and written through; a folder or a socket
// cannot be opened.
class DestinationFile {
 public:
  explicit DestinationFile(FileSystem& fs = FileSystem::system())
      : fs_(fs), file_(fs), stream_(-1, fs) {}
  // False (errno set) when it cannot be opened.
  bool open(const Destination& destination);
  // As ReplacementFile's; a device or FIFO takes the pieces in order.
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces);
  // Open on a file that is replaced (not a device or FIFO), which get() reads back.
  bool replaces() const { return !stream_.valid(); }
  bool get(uint64_t offset, std::span<uint8_t> bytes) { return file_.read(offset, bytes); }
  // See ReplacementFile::commit; a device or FIFO takes it all.
  ReplacementFile::Commit commit(bool keepExisting = false, uint64_t size = UINT64_MAX);
  void discard();

 private:
  FileSystem& fs_;
  ReplacementFile file_;
  UniqueFd stream_;
};

// Writes `bytes` to `path` as the program writes an output (the walk and
// DestinationFile above). False, errno set, when it cannot.
bool saveFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tonvert
