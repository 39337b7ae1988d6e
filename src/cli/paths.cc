#include "cli/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace tonvert {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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
bool readLink(int folder, const std::string& name, std::string& target) {
  target.resize(256);
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return true;
    }
    target.resize(2 * target.size());
  }
}

}  // namespace

bool walkToDestination(int base, std::string_view path, WalkRules rules, Destination& out) {
  const bool absolute = path.starts_with('/');
  if (absolute && rules.beneath) return fail(EXDEV);
  UniqueFd folder(::openat(base, absolute ? "/" : ".", kFolderFlags));
  if (!folder.valid()) return false;
  std::deque<std::string> parts;
  splitInto(parts, path);
  if (parts.empty()) return fail(EISDIR);  // a folder, not a file in one
  size_t depth = 0;                        // below the start, for `beneath`
  int links = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == "..") {
      if (rules.beneath && depth == 0) return fail(EXDEV);
      folder = UniqueFd(::openat(folder.get(), "..", kFolderFlags));
      if (!folder.valid()) return false;
      if (depth > 0) --depth;
      continue;
    }
    struct stat info;
    if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      if (parts.empty()) {
        out = {std::move(folder), std::move(part), false, {}};
        return true;
      }
      if (!rules.createFolders) return false;
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return false;
      parts.push_front(std::move(part));  // look again at what is there now
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (info.st_uid != ::geteuid() && info.st_uid != 0) return fail(EACCES);
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target;
      if (!readLink(folder.get(), part, target)) return false;
      if (target.starts_with('/')) {
        if (rules.beneath) return fail(EXDEV);
        folder = UniqueFd(::openat(AT_FDCWD, "/", kFolderFlags));
        if (!folder.valid()) return false;
        depth = 0;
      }
      splitInto(parts, target);
      if (parts.empty()) return fail(EISDIR);  // the link names a folder
      continue;
    }
    if (parts.empty()) {
      out = {std::move(folder), std::move(part), true, info};
      return true;
    }
    if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    folder = UniqueFd(::openat(folder.get(), part.c_str(), kFolderFlags));
    if (!folder.valid()) return false;
    ++depth;
  }
  return fail(EISDIR);
}

NodeKind kindOf(const Destination& destination) {
  if (!destination.exists) return NodeKind::kMissing;
  const mode_t mode = destination.info.st_mode;
  if (S_ISREG(mode)) return NodeKind::kRegular;
  if (S_ISDIR(mode)) return NodeKind::kFolder;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode)) return NodeKind::kStream;
  return NodeKind::kSocket;
}

}  // namespace tonvert
