// A file system held in memory, for the tests of the file rules: folders,
// files, symbolic links with owners, devices, FIFOs and sockets, reached
// through handles by the system's own rules of paths and links. It counts
// the calls made of it, so that a test can tell how many a rule needs.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/file_system.h"

namespace tonvert::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr uid_t kUser = 1000;   // who runs the program, unless `user` says otherwise
  static constexpr uid_t kOther = 2000;  // another user

  MemoryFileSystem();
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
  ~MemoryFileSystem();

  // Setting up, by absolute paths; the folders on the way are made. A node
  // that exists is replaced.
  void folder(const std::string& path, uid_t owner = kUser);
  void file(const std::string& path, std::string content = {}, uid_t owner = kUser);
  void link(const std::string& path, const std::string& target, uid_t owner = kUser);
  // S_IFCHR, S_IFBLK, S_IFIFO or S_IFSOCK; a FIFO with `reader` has one.
  void node(const std::string& path, mode_t type, bool reader = false);
  // The size the file's status tells, whatever it holds.
  void claimSize(const std::string& path, off_t size);
  void remove(const std::string& path);
  void move(const std::string& from, const std::string& to);
  // Makes `fd` (0, 1, 2) a descriptor of the node at `path`, opened for writing.
  void bind(int fd, const std::string& path);

  // What a file holds, or what was written to a device or FIFO; none when
  // nothing is at `path`. Its last component is not followed.
  std::optional<std::string> content(const std::string& path) const;
  ino_t inode(const std::string& path) const;  // 0: nothing there
  std::vector<std::string> names(const std::string& folder) const;
  // The descriptors open that bind() did not make.
  size_t openHandles() const;
  // How many times the call `name` ("openat", "fstatat", ...) was made.
  int calls(const std::string& name) const;
  void forgetCalls() { calls_.clear(); }

  uid_t user = kUser;
  // False: the file system knows no flags of renameat2 (EINVAL).
  bool renameFlags = true;
  // True: the file system makes unnamed files (O_TMPFILE; else EOPNOTSUPP).
  bool unnamedFiles = false;

  int openat(int folder, const char* name, int flags, mode_t mode) override;
  int close(int fd) override;
  int fstatat(int folder, const char* name, struct stat* info, int flags) override;
  int fstat(int fd, struct stat* info) override;
  ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) override;
  int mkdirat(int folder, const char* name, mode_t mode) override;
  int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) override;
  int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) override;
  int unlinkat(int folder, const char* name, int flags) override;
  ssize_t read(int fd, void* buffer, size_t size, int64_t offset) override;
  ssize_t write(int fd, const iovec* parts, int count, int64_t offset) override;
  int ftruncate(int fd, off_t size) override;
  int fcntl(int fd, int command, int argument) override;
  uid_t geteuid() override;

  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  // Where a path leads: the folder holding its last component, that name,
  // and the node there (none when missing); `error` when it leads nowhere.
  struct Found {
    NodePtr folder;
    std::string name;
    NodePtr node;
    int error = 0;
  };

 private:
  struct Handle {
    NodePtr node;
    int flags;
    uint64_t position = 0;
  };

  Found lookup(int folder, std::string_view path, bool followLast);
  Found lookup(const std::string& path) const;  // from the root, the last not followed
  Handle* handle(int fd);
  NodePtr make(mode_t mode, uid_t owner);
  void place(const std::string& path, NodePtr node);
  int add(Handle handle);
  void note(const char* name) { ++calls_[name]; }

  NodePtr root_;
  std::map<int, Handle> handles_;
  int nextFd_ = 1000;  // far from the system's own descriptors
  ino_t nextInode_ = 1;
  std::map<std::string, int, std::less<>> calls_;
};

}  // namespace tonvert::testing
