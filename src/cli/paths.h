// Where a name given for writing leads, by tonvert's own rules rather than
// the system's: tonvert writes only where it was asked to, so it follows a
// symbolic link only when the link belongs to the user running it or to
// root (root converting a user's folder must never write through that
// user's `song.mid -> /etc/passwd`), whatever the system's link protection
// says. The walk is made one component at a time on folder handles, so what
// it finds is what the write reaches: the last component it returns is never
// a link, and a link swapped in meanwhile is replaced, not written through.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "cli/files.h"

namespace tonvert {

// The most links one walk follows, as the system's own limit.
inline constexpr int kMaxLinks = 40;

struct Destination {
  UniqueFd folder;   // holds `name`
  std::string name;  // the last component, not a link
  bool exists = false;
  struct stat info {};  // when it exists
};

// How a walk may go.
struct WalkRules {
  // Never above `base`: a ".." there, or an absolute link, fails (EXDEV).
  bool beneath = false;
  // Folders missing on the way are made (0777 less the umask).
  bool createFolders = false;
};

// Walks `path` from the folder `base` (AT_FDCWD: the working folder; an
// absolute path starts at the root unless `beneath`). False with errno set
// when it cannot be reached: EACCES for a link of another user, ELOOP past
// kMaxLinks, EXDEV for a way out of `base`, or what the system said. A
// dangling link leads to the missing file it names.
bool walkToDestination(int base, std::string_view path, WalkRules rules, Destination& out);

// The kinds of destination the output rules tell apart.
enum class NodeKind { kMissing, kRegular, kFolder, kStream, kSocket };
// kStream: a character or block device or a FIFO, written through as it is.
NodeKind kindOf(const Destination& destination);

}  // namespace tonvert
