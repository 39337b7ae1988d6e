#include "cli/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace tonvert {
namespace {

// O_PATH is enough for a base of further *at calls and needs no read permission. O_DIRECTORY with
// O_NOFOLLOW makes the open fail if the name has become a link since it was looked at.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Puts the components before those still waiting, so a link's target is walked ahead of the rest:
// with "x" left and the target "a//./b/", the queue becomes a, b, x. Empty parts and "." are
// dropped, and with them a trailing slash.
void splitInto(std::deque<std::string>& parts, std::string_view path) {
  std::vector<std::string> found;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start && path.substr(start, end - start) != ".") {
      found.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  parts.insert(parts.begin(), found.begin(), found.end());
}

bool fail(int error) {
  errno = error;
  return false;
}

// The text of the link `name` in `folder`.
bool readLink(FileSystem& fs, int folder, const std::string& name, std::string& target) {
  target.resize(256);
  for (;;) {
    const ssize_t n = fs.readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return true;
    }
    target.resize(2 * target.size());
  }
}

// One walk: the folder it stands in and the components still to take.
class Walk {
 public:
  // `depth`: of the folder it begins in below the folder `beneath` holds to.
  Walk(FileSystem& fs, WalkRules rules, size_t depth = 0)
      : fs_(fs), rules_(rules), owned_(-1, fs), depth_(depth) {}

  // Neither a link followed nor a "..": the folder it arrived in is the one
  // the path names, `depth()` below the start.
  bool plain() const { return links_ == 0 && !climbed_; }
  size_t depth() const { return depth_; }
  // A handle on the folder the walk stands in.
  UniqueFd standing() const { return UniqueFd(fs_.openat(at_, ".", kFolderFlags, 0), fs_); }

  bool run(int base, std::string_view path, Destination& out) {
    const bool absolute = path.starts_with('/');
    if (absolute && rules_.beneath) return fail(EXDEV);
    at_ = base;
    if (absolute && !open(AT_FDCWD, "/")) return false;
    splitInto(parts_, path);
    while (!parts_.empty() && !arrived_) {
      std::string part = std::move(parts_.front());
      parts_.pop_front();
      if (!(part == ".." ? up() : take(std::move(part), out))) return false;
    }
    return arrived_ || fail(EISDIR);  // a folder, not a file in one
  }

 private:
  // One component, as it stands in the folder the walk stands in.
  bool take(std::string part, Destination& out) {
    struct stat info {};
    const bool exists = fs_.fstatat(at_, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISLNK(info.st_mode)) return follow(part, info);
    if (parts_.empty()) return arrive(std::move(part), exists, info, out);
    return exists ? enter(part, info) : makeFolder(part);
  }

  bool arrive(std::string name, bool exists, const struct stat& info, Destination& out) {
    out = {std::move(owned_), at_, std::move(name), exists, info};
    arrived_ = true;
    return true;
  }

  // Stands in the folder `name` of `folder` from now on.
  bool open(int folder, const char* name) {
    owned_.reset(fs_.openat(folder, name, kFolderFlags, 0));
    at_ = owned_.get();
    return owned_.valid();
  }

  bool up() {
    climbed_ = true;
    if (rules_.beneath && depth_ == 0) return fail(EXDEV);
    // Depth stays at 0 above the start, where the unsigned count would otherwise wrap.
    if (depth_ > 0) --depth_;
    return open(at_, "..");
  }

  // A folder missing on the way, made when the rules allow; it is looked at
  // again as it now stands. False when it cannot be.
  bool makeFolder(std::string& part) {
    if (!rules_.createFolders) return fail(ENOENT);
    if (fs_.mkdirat(at_, part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    parts_.push_front(std::move(part));
    return true;
  }

  bool follow(const std::string& part, const struct stat& link) {
    if (link.st_uid != fs_.geteuid() && link.st_uid != 0) return fail(EACCES);
    if (++links_ > kMaxLinks) return fail(ELOOP);
    std::string target;
    if (!readLink(fs_, at_, part, target)) return false;
    if (target.starts_with('/')) {
      if (rules_.beneath) return fail(EXDEV);
      depth_ = 0;
      if (!open(AT_FDCWD, "/")) return false;
    }
    splitInto(parts_, target);
    return true;
  }

  bool enter(const std::string& part, const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    ++depth_;
    return open(at_, part.c_str());
  }

  FileSystem& fs_;
  WalkRules rules_;
  int at_ = AT_FDCWD;  // the folder it stands in: owned_, or the one it began in
  UniqueFd owned_;
  std::deque<std::string> parts_;
  size_t depth_;  // below the start, for `beneath`
  int links_ = 0;
  bool climbed_ = false;
  bool arrived_ = false;
};

}  // namespace

bool walkToDestination(int base, std::string_view path, WalkRules rules, Destination& out,
                       FileSystem& fs) {
  return Walk(fs, rules).run(base, path, out);
}

bool FolderKeeper::serves(int base, std::string_view folderPart, WalkRules rules) const {
  struct stat now;
  return kept_.valid() && base == keptBase_ && rules == keptRules_ && folderPart == keptPath_ &&
         fs_.fstatat(base, keptPath_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(now.st_mode) && sameFile(now, keptInfo_);
}

bool FolderKeeper::walk(int base, std::string_view path, WalkRules rules, Destination& out) {
  // The path as a folder part ("/" for a file in the root) and a last name.
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view folderPart = slash == std::string_view::npos
                                          ? std::string_view()
                                          : path.substr(0, std::max<size_t>(slash, 1));
  const bool keepable = !folderPart.empty() && !last.empty() && last != "." && last != "..";
  if (keepable && serves(base, folderPart, rules)) {
    if (!Walk(fs_, rules, keptDepth_).run(kept_.get(), last, out)) return false;
  } else {
    kept_.reset();
    Walk walk(fs_, rules);
    if (!walk.run(base, path, out)) return false;
    if (keepable && walk.plain() && out.owned.valid() &&
        fs_.fstat(out.owned.get(), &keptInfo_) == 0) {
      kept_ = std::move(out.owned);
      keptBase_ = base;
      keptRules_ = rules;
      keptPath_ = folderPart;
      keptDepth_ = walk.depth();
    }
  }
  base_ = base;
  return true;
}

bool FolderKeeper::missing(int base, std::string_view name, Destination& out) {
  kept_.reset();
  out = Destination();
  out.folder = base;
  out.name = name;
  base_ = base;
  return true;
}

bool FolderKeeper::identify(const Destination& out, struct stat& folder) {
  if (kept_.valid() && out.folder == kept_.get()) {
    folder = keptInfo_;
    return true;
  }
  if (out.folder != base_ || out.owned.valid()) {
    return fs_.fstatat(out.folder, "", &folder, AT_EMPTY_PATH) == 0;
  }
  // The folder walks begin in stays the same folder: its identity is read once.
  if (base_ != identifiedBase_) {
    if (fs_.fstatat(base_, "", &baseInfo_, AT_EMPTY_PATH) != 0) return false;
    identifiedBase_ = base_;
  }
  folder = baseInfo_;
  return true;
}

UniqueFd walkToFolder(int base, std::string_view path, bool create, FileSystem& fs) {
  Walk walk(fs, {.createFolders = create});
  Destination found;
  if (!walk.run(base, path, found)) {
    // The path ends in the folder the walk stands in: ".", "..", "x/..".
    return errno == EISDIR ? walk.standing() : UniqueFd(-1, fs);
  }
  if (!found.exists && create && fs.mkdirat(found.folder, found.name.c_str(), 0777) != 0 &&
      errno != EEXIST) {
    return UniqueFd(-1, fs);
  }
  return openFolderAt(found, fs);
}

UniqueFd openFolderAt(const Destination& destination, FileSystem& fs) {
  return UniqueFd(fs.openat(destination.folder, destination.name.c_str(), kFolderFlags, 0), fs);
}

// Judges by what the walk recorded, without looking again. A link does not occur, as the walk
// follows them.
NodeKind kindOf(const Destination& destination) {
  if (!destination.exists) return NodeKind::kMissing;
  const mode_t mode = destination.info.st_mode;
  if (S_ISREG(mode)) return NodeKind::kRegular;
  if (S_ISDIR(mode)) return NodeKind::kFolder;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode)) return NodeKind::kStream;
  return NodeKind::kSocket;
}

bool DestinationFile::open(const Destination& destination) {
  discard();
  switch (kindOf(destination)) {
    case NodeKind::kMissing:
    case NodeKind::kRegular:
      return file_.create(destination.folder, destination.name, true,
                          kindOf(destination) == NodeKind::kMissing);
    case NodeKind::kStream:
      break;
    case NodeKind::kFolder:
      return fail(EISDIR);
    case NodeKind::kSocket:
      return fail(ENXIO);
  }
  stream_.reset(fs_.openat(destination.folder, destination.name.c_str(),
                           O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
  if (!stream_.valid()) return false;
  const int fd = stream_.get();
  struct stat info;
  const bool same = fs_.fstat(fd, &info) == 0 && sameFile(info, destination.info);
  if (same && fs_.fcntl(fd, F_SETFL, fs_.fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK) == 0) return true;
  stream_.reset();
  return same ? false : fail(ENXIO);  // no longer the node the walk found
}

bool DestinationFile::put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  if (!stream_.valid()) return file_.write(offset, pieces);
  if (writePieces(stream_.get(), pieces, -1, fs_)) return true;
  stream_.reset();
  return false;
}

ReplacementFile::Commit DestinationFile::commit(bool keepExisting, uint64_t size) {
  if (!stream_.valid()) return file_.commit(keepExisting, size);
  const bool written = fs_.close(stream_.release()) == 0;
  return written ? ReplacementFile::Commit::kDone : ReplacementFile::Commit::kFailed;
}

void DestinationFile::discard() {
  file_.discard();
  stream_.reset();
}

bool saveFile(const std::string& path, std::span<const uint8_t> bytes) {
  Destination destination;
  DestinationFile file;
  return walkToDestination(AT_FDCWD, path, {}, destination) && file.open(destination) &&
         file.put(0, {&bytes, 1}) && file.commit() == ReplacementFile::Commit::kDone;
}

}  // namespace tonvert
