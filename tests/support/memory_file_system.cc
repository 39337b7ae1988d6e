/*
 * Keeps a tree of shared nodes under one root and answers file calls on it, failing with errno as
 * the system would. Each call but geteuid, fstat, close, read, write, ftruncate and fcntl, which
 * take no path, walks its path with the lookup that follows links; the set-up and query methods
 * use the plain one. Handles and folder entries share nodes, so a file that loses its name lives
 * on while a descriptor is open. Modes and owners are recorded and reported, but only the type
 * bits decide what a call may do; no permission is checked.
 */
#include "support/memory_file_system.h"

#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace tonvert::testing {

struct MemoryFileSystem::Node {
  mode_t mode;
  uid_t owner;
  ino_t inode;
  std::string data;  // a file's bytes, what a stream was written, a link's target
  std::map<std::string, NodePtr> entries;  // a folder's
  std::weak_ptr<Node> parent;              // a folder's; the root's is itself
  // Negative means no claim, so a claim of 0 counts; only the status calls look at it, and reads
  // still give the bytes in `data`.
  off_t claimedSize = -1;
  bool reader = false;  // a FIFO's
};

namespace {

MemoryFileSystem::Found lost(int error) {
  MemoryFileSystem::Found found;
  found.error = error;
  return found;
}

int fail(int error) {
  errno = error;
  return -1;
}

// Puts the components of `path` in front of what is left to walk, so a link's target is walked
// before the rest of the path that led to it. Empty components and "." are dropped: "/a/./b" gives
// "a" and "b". An empty path or "/" adds nothing.
void splitInto(std::deque<std::string>& parts, std::string_view path) {
  std::deque<std::string> found;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start && path.substr(start, end - start) != ".") {
      found.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  parts.insert(parts.begin(), found.begin(), found.end());
}

}  // namespace

// The root is its own parent, so ".." at the top stays there and the lookups need no special case
// for it.
MemoryFileSystem::MemoryFileSystem() : root_(make(S_IFDIR | 0755, 0)) { root_->parent = root_; }

// Folders hold their parents weakly: nothing to break.
MemoryFileSystem::~MemoryFileSystem() = default;

MemoryFileSystem::NodePtr MemoryFileSystem::make(mode_t mode, uid_t owner) {
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->owner = owner;
  node->inode = nextInode_++;
  return node;
}

// Walks one component at a time, with `at` the folder reached so far. A missing last component is
// no error: the result has its folder and name but no node, which is what the creating calls need.
// Callers must therefore test `error` first, then `node`.
MemoryFileSystem::Found MemoryFileSystem::lookup(int folder, std::string_view path,
                                                 bool followLast) {
  NodePtr at = root_;
  if (folder != AT_FDCWD) {
    Handle* start = handle(folder);
    if (!start) return lost(EBADF);
    at = start->node;
  }
  if (path.starts_with('/')) at = root_;
  // The answer when no component is left to walk, as for "/" or ".": the starting node itself,
  // under the name ".".
  Found found{at->parent.lock(), ".", at};
  std::deque<std::string> parts;
  splitInto(parts, path);
  int links = 0;
  while (!parts.empty()) {
    // Tested before each step, so "file/x" and "file/.." both end in ENOTDIR.
    if (!S_ISDIR(at->mode)) return lost(ENOTDIR);
    std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == "..") {
      at = at->parent.lock();
      found = {at->parent.lock(), ".", at};
      continue;
    }
    const auto entry = at->entries.find(part);
    if (entry == at->entries.end()) {
      // Only the last component may be missing; with more to come there is no folder to go on
      // from.
      if (!parts.empty()) return lost(ENOENT);
      return {at, std::move(part), nullptr};
    }
    const NodePtr node = entry->second;
    // A link in the middle is always followed, a last one only when the caller asks. `at` is still
    // the folder holding the link, so a relative target starts there.
    if (S_ISLNK(node->mode) && (!parts.empty() || followLast)) {
      // Links are counted over the whole walk, not per component: the 40th is followed, the 41st
      // fails. This is what ends a walk through links that point at each other.
      if (++links > 40) return lost(ELOOP);
      if (node->data.starts_with('/')) at = root_;
      splitInto(parts, node->data);
      // Needed when the target leaves no component to walk, such as "/" or ".": the loop then ends
      // and returns this.
      found = {at->parent.lock(), ".", at};
      continue;
    }
    found = {at, std::move(part), node};
    at = node;
  }
  return found;
}

MemoryFileSystem::Found MemoryFileSystem::lookup(const std::string& path) const {
  // The setup's paths are plain: no links, no "..".
  NodePtr at = root_;
  std::deque<std::string> parts;
  splitInto(parts, path);
  // An empty path finds the root, which place() relies on for nodes directly under it.
  Found found{root_, ".", root_};
  for (; !parts.empty(); parts.pop_front()) {
    // A missing folder on the way leaves `at` null, so this reports ENOTDIR for it too; the
    // callers look only at whether there is a node.
    if (!at || !S_ISDIR(at->mode)) return lost(ENOTDIR);
    const auto entry = at->entries.find(parts.front());
    found = {at, parts.front(), entry == at->entries.end() ? nullptr : entry->second};
    at = found.node;
  }
  return found;
}

MemoryFileSystem::Handle* MemoryFileSystem::handle(int fd) {
  const auto found = handles_.find(fd);
  return found == handles_.end() ? nullptr : &found->second;
}

// Numbers only go up and are not used again, so a descriptor kept after close() meets EBADF
// instead of someone else's file.
int MemoryFileSystem::add(Handle handle) {
  handles_.emplace(nextFd_, std::move(handle));
  return nextFd_++;
}

// Makes the parent through folder(), which calls back here for its own parent, until a folder
// exists or the root is reached. The path must begin with a slash: for "/a" the parent is "" and
// the name "a".
void MemoryFileSystem::place(const std::string& path, NodePtr node) {
  const size_t slash = path.rfind('/');
  const std::string parent = path.substr(0, slash);
  if (!parent.empty()) folder(parent);
  const Found found = lookup(parent);
  if (!found.node || !S_ISDIR(found.node->mode)) throw std::logic_error("no folder: " + parent);
  // Also renews the parent of a folder that move() brings here, so that ".." leads to its new
  // place.
  if (S_ISDIR(node->mode)) node->parent = found.node;
  found.node->entries[path.substr(slash + 1)] = std::move(node);
}

// A folder already there keeps its owner and entries; any other node at the path gives way to a
// new, empty folder.
void MemoryFileSystem::folder(const std::string& path, uid_t owner) {
  const Found found = lookup(path);
  if (found.node && S_ISDIR(found.node->mode)) return;
  place(path, make(S_IFDIR | 0755, owner));
}

void MemoryFileSystem::file(const std::string& path, std::string content, uid_t owner) {
  NodePtr node = make(S_IFREG | 0644, owner);
  node->data = std::move(content);
  place(path, std::move(node));
}

void MemoryFileSystem::link(const std::string& path, const std::string& target, uid_t owner) {
  NodePtr node = make(S_IFLNK | 0777, owner);
  node->data = target;
  place(path, std::move(node));
}

void MemoryFileSystem::node(const std::string& path, mode_t type, bool reader) {
  NodePtr node = make(type | 0666, user);
  node->reader = reader;
  place(path, std::move(node));
}

// Something must exist at `path`, since the node is used unchecked; the same holds for the source
// of move().
void MemoryFileSystem::claimSize(const std::string& path, off_t size) {
  lookup(path).node->claimedSize = size;
}

void MemoryFileSystem::remove(const std::string& path) {
  const Found found = lookup(path);
  if (found.node) found.folder->entries.erase(found.name);
}

void MemoryFileSystem::move(const std::string& from, const std::string& to) {
  // This pointer keeps the node alive between the two steps, so it arrives with the same inode
  // number, content and entries.
  NodePtr node = lookup(from).node;
  remove(from);
  place(to, std::move(node));
}

void MemoryFileSystem::bind(int fd, const std::string& path) {
  // Replaces what `fd` stood for and starts at position 0. The node is shared, so content() sees
  // what is written through the descriptor.
  handles_[fd] = {lookup(path).node, O_WRONLY};
}

std::optional<std::string> MemoryFileSystem::content(const std::string& path) const {
  const Found found = lookup(path);
  if (!found.node) return std::nullopt;
  return found.node->data;
}

ino_t MemoryFileSystem::inode(const std::string& path) const {
  const Found found = lookup(path);
  return found.node ? found.node->inode : 0;
}

std::vector<std::string> MemoryFileSystem::names(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : lookup(folder).node->entries) names.push_back(entry.first);
  return names;
}

// Counts by number: add() hands out 1000 and up, bind() is given the standard descriptors below
// that. Duplicates made by fcntl count as well.
size_t MemoryFileSystem::openHandles() const {
  return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(),
                                           [](const auto& entry) { return entry.first >= 1000; }));
}

int MemoryFileSystem::calls(const std::string& name) const {
  const auto found = calls_.find(name);
  return found == calls_.end() ? 0 : found->second;
}

// Finds or makes the node, then applies the rules of its type, then adds a handle. The call is
// counted before any check, here and in the other calls, so failed ones count too.
int MemoryFileSystem::openat(int folder, const char* name, int flags, mode_t mode) {
  note("openat");
  if (*name == '\0') return fail(ENOENT);
  // O_CREAT | O_EXCL never follows a link, not even a dangling one.
  const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
  Found found = lookup(folder, name, (flags & O_NOFOLLOW) == 0 && !exclusive);
  if (found.error != 0) return fail(found.error);
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; testing for any bit
  // would take a plain folder open for this.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // An unnamed file in the folder, which linkat may name.
    if (!found.node || !S_ISDIR(found.node->mode)) return fail(found.node ? ENOTDIR : ENOENT);
    if (!unnamedFiles) return fail(EOPNOTSUPP);
    return add({make(S_IFREG | (mode & 0755), user), flags & O_ACCMODE});
  }
  if (!found.node) {
    if ((flags & O_CREAT) == 0) return fail(ENOENT);
    // Masking with 0755 acts like a umask of 022: a mode of 0666 becomes 0644. When the name was a
    // dangling link that was followed, folder and name are those of its target, so the file is
    // made there.
    found.node = make(S_IFREG | (mode & 0755), user);
    found.folder->entries[found.name] = found.node;
  } else if (exclusive) {
    return fail(EEXIST);
  }
  const mode_t type = found.node->mode & S_IFMT;
  // A link gets this far only when the lookup was told not to follow it.
  if (type == S_IFLNK) return fail((flags & O_DIRECTORY) ? ENOTDIR : ELOOP);
  if ((flags & O_DIRECTORY) && type != S_IFDIR) return fail(ENOTDIR);
  // An O_PATH handle only marks a place, so the access rules and truncation do not apply; read,
  // write and ftruncate refuse it later.
  if ((flags & O_PATH) == 0) {
    const int access = flags & O_ACCMODE;
    if (type == S_IFDIR && access != O_RDONLY) return fail(EISDIR);
    if (type == S_IFSOCK) return fail(ENXIO);
    if (type == S_IFIFO && access == O_WRONLY && !found.node->reader) {
      // Without O_NONBLOCK the system would wait for a reader forever.
      return fail((flags & O_NONBLOCK) ? ENXIO : EDEADLK);
    }
    if (type == S_IFREG && (flags & O_TRUNC)) found.node->data.clear();
  }
  // Flags that matter only while opening are dropped, so F_GETFL reports the access mode and
  // lasting flags such as O_APPEND.
  return add({found.node, flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)});
}

int MemoryFileSystem::close(int fd) {
  note("close");
  return handles_.erase(fd) == 1 ? 0 : fail(EBADF);
}

namespace {

template <typename NodePtr>
int statusOf(const NodePtr& node, struct stat* info) {
  *info = {};
  info->st_dev = 1;
  info->st_ino = node->inode;
  info->st_mode = node->mode;
  info->st_uid = node->owner;
  info->st_nlink = 1;
  info->st_size =
      node->claimedSize >= 0 ? node->claimedSize : static_cast<off_t>(node->data.size());
  return 0;
}

}  // namespace

int MemoryFileSystem::fstatat(int folder, const char* name, struct stat* info, int flags) {
  note("fstatat");
  NodePtr node;
  if (*name == '\0') {
    if ((flags & AT_EMPTY_PATH) == 0) return fail(ENOENT);
    // The root stands in for the working directory, as it does in lookup().
    node = folder == AT_FDCWD ? root_ : handle(folder) ? handle(folder)->node : nullptr;
    if (!node) return fail(EBADF);
  } else {
    const Found found = lookup(folder, name, (flags & AT_SYMLINK_NOFOLLOW) == 0);
    if (found.error != 0) return fail(found.error);
    if (!found.node) return fail(ENOENT);
    node = found.node;
  }
  return statusOf(node, info);
}

int MemoryFileSystem::fstat(int fd, struct stat* info) {
  note("fstat");
  const Handle* open = handle(fd);
  return open ? statusOf(open->node, info) : fail(EBADF);
}

ssize_t MemoryFileSystem::readlinkat(int folder, const char* name, char* buffer, size_t size) {
  note("readlinkat");
  const Found found = lookup(folder, name, false);
  if (found.error != 0) return fail(found.error);
  if (!found.node) return fail(ENOENT);
  if (!S_ISLNK(found.node->mode)) return fail(EINVAL);
  // A target longer than the buffer is cut without an error and no terminating null is added; a
  // caller can only suspect a cut when the result equals `size`.
  const size_t n = std::min(size, found.node->data.size());
  std::memcpy(buffer, found.node->data.data(), n);
  return static_cast<ssize_t>(n);
}

int MemoryFileSystem::mkdirat(int folder, const char* name, mode_t mode) {
  note("mkdirat");
  // The last component is not followed, so even a dangling link counts as existing and gives
  // EEXIST.
  const Found found = lookup(folder, name, false);
  if (found.error != 0) return fail(found.error);
  if (found.node) return fail(EEXIST);
  NodePtr made = make(S_IFDIR | (mode & 0755), user);
  made->parent = found.folder;
  found.folder->entries[found.name] = std::move(made);
  return 0;
}

int MemoryFileSystem::renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                                unsigned flags) {
  // Counted under two names, so a test can tell a plain rename from one that asked for flags.
  note(flags == 0 ? "renameat" : "renameat2");
  if (flags != 0 && !renameFlags) return fail(EINVAL);
  // Neither end follows a last link: a rename moves or replaces the link itself.
  const Found source = lookup(fromFolder, from, false);
  const Found target = lookup(toFolder, to, false);
  if (source.error != 0 || target.error != 0)
    return fail(source.error ? source.error : target.error);
  if (!source.node) return fail(ENOENT);
  if (target.node && (flags & RENAME_NOREPLACE)) return fail(EEXIST);
  if (target.node && S_ISDIR(target.node->mode) != S_ISDIR(source.node->mode)) {
    return fail(S_ISDIR(target.node->mode) ? EISDIR : ENOTDIR);
  }
  // Two names of one node, or the same name twice: nothing changes and both names stay, as POSIX
  // has it.
  if (target.node == source.node) return 0;
  source.folder->entries.erase(source.name);
  if (S_ISDIR(source.node->mode)) source.node->parent = target.folder;
  target.folder->entries[target.name] = source.node;
  return 0;
}

int MemoryFileSystem::linkat(int fromFolder, const char* from, int toFolder, const char* to,
                             int flags) {
  note("linkat");
  NodePtr node;
  // An empty name with AT_EMPTY_PATH means the descriptor's own node, the way a file made with
  // O_TMPFILE gets its first name.
  if (*from == '\0' && (flags & AT_EMPTY_PATH)) {
    node = handle(fromFolder) ? handle(fromFolder)->node : nullptr;
  } else {
    const Found source = lookup(fromFolder, from, (flags & AT_SYMLINK_FOLLOW) != 0);
    if (source.error != 0) return fail(source.error);
    node = source.node;
  }
  if (!node) return fail(ENOENT);
  if (S_ISDIR(node->mode)) return fail(EPERM);
  const Found target = lookup(toFolder, to, false);
  if (target.error != 0) return fail(target.error);
  if (target.node) return fail(EEXIST);
  // Both names now share one node, so they show the same inode number and each other's writes.
  target.folder->entries[target.name] = node;
  return 0;
}

int MemoryFileSystem::unlinkat(int folder, const char* name, int flags) {
  note("unlinkat");
  const Found found = lookup(folder, name, false);
  if (found.error != 0) return fail(found.error);
  if (!found.node) return fail(ENOENT);
  const bool isFolder = S_ISDIR(found.node->mode);
  // The flag must match the kind of node: folders go only with AT_REMOVEDIR, everything else only
  // without it.
  if (isFolder != ((flags & AT_REMOVEDIR) != 0)) return fail(isFolder ? EISDIR : ENOTDIR);
  if (isFolder && !found.node->entries.empty()) return fail(ENOTEMPTY);
  found.folder->entries.erase(found.name);
  return 0;
}

// A negative offset reads at the handle's position and advances it; any other reads there and
// leaves the position alone. With 10 bytes and position 8, asking for 4 gives 2 and moves to 10;
// the next read gives 0, the end.
ssize_t MemoryFileSystem::read(int fd, void* buffer, size_t size, int64_t offset) {
  note("read");
  Handle* open = handle(fd);
  if (!open || (open->flags & O_PATH) || (open->flags & O_ACCMODE) == O_WRONLY) return fail(EBADF);
  if (S_ISDIR(open->node->mode)) return fail(EISDIR);
  const std::string& data = open->node->data;
  const uint64_t at = offset < 0 ? open->position : static_cast<uint64_t>(offset);
  const size_t n = at < data.size() ? std::min<size_t>(size, data.size() - at) : 0;
  std::memcpy(buffer, data.data() + at, n);
  if (offset < 0) open->position += n;
  return static_cast<ssize_t>(n);
}

// Writes the parts one after another and in full, so the result is always their total length. The
// offset works as in read().
ssize_t MemoryFileSystem::write(int fd, const iovec* parts, int count, int64_t offset) {
  note("write");
  Handle* open = handle(fd);
  if (!open || (open->flags & O_PATH) || (open->flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
  std::string& data = open->node->data;
  // Devices and FIFOs keep what they were given in order.
  const bool stream = !S_ISREG(open->node->mode);
  uint64_t at = offset < 0 ? open->position : static_cast<uint64_t>(offset);
  if (stream || (offset < 0 && (open->flags & O_APPEND))) at = data.size();
  size_t total = 0;
  for (const iovec* part = parts; part != parts + count; ++part) {
    // Only grows the data, so writing in the middle keeps the tail. A start past the end leaves
    // zeros between: 3 bytes at offset 8 of a 4-byte file make 11, with bytes 4 to 7 zero.
    if (data.size() < at + part->iov_len) data.resize(at + part->iov_len);
    std::memcpy(data.data() + at, part->iov_base, part->iov_len);
    at += part->iov_len;
    total += part->iov_len;
  }
  if (offset < 0) open->position = at;
  return static_cast<ssize_t>(total);
}

int MemoryFileSystem::ftruncate(int fd, off_t size) {
  note("ftruncate");
  Handle* open = handle(fd);
  if (!open || (open->flags & O_PATH) || (open->flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
  if (!S_ISREG(open->node->mode) || size < 0) return fail(EINVAL);
  // Growing fills with zeros. Positions stay where they are, so a handle that wrote before a cut
  // to 0 goes on at its old position unless it is moved or appending.
  open->node->data.resize(static_cast<size_t>(size));
  return 0;
}

int MemoryFileSystem::fcntl(int fd, int command, int argument) {
  note("fcntl");
  Handle* open = handle(fd);
  if (!open) return fail(EBADF);
  constexpr int kChangeable = O_APPEND | O_NONBLOCK;
  switch (command) {
    case F_GETFL:
      return open->flags;
    case F_SETFL:
      // Only these two flags can change; the access mode is kept. O_WRONLY | O_APPEND set to
      // O_NONBLOCK becomes O_WRONLY | O_NONBLOCK.
      open->flags = (open->flags & ~kChangeable) | (argument & kChangeable);
      return 0;
    case F_DUPFD_CLOEXEC:
      // The duplicate refers to the same node with the same flags and position, and needs its own
      // close().
      return add(*open);
    default:
      return fail(EINVAL);
  }
}

uid_t MemoryFileSystem::geteuid() {
  note("geteuid");
  return user;
}

}  // namespace tonvert::testing
