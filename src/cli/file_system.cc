/*
 * Passes each call of the file rules straight to the operating system and hands back its result,
 * leaving errno as the call set it. It keeps no state of its own, so one shared object serves
 * every caller, and retries and short transfers are left to them.
 */
#include "cli/file_system.h"

#include <stdio.h>
#include <unistd.h>

namespace tonvert {
namespace {

class SystemFileSystem final : public FileSystem {
 public:
  int openat(int folder, const char* name, int flags, mode_t mode) override {
    return ::openat(folder, name, flags, mode);
  }
  int close(int fd) override { return ::close(fd); }
  int fstatat(int folder, const char* name, struct stat* info, int flags) override {
    return ::fstatat(folder, name, info, flags);
  }
  int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) override {
    return ::readlinkat(folder, name, buffer, size);
  }
  int mkdirat(int folder, const char* name, mode_t mode) override {
    return ::mkdirat(folder, name, mode);
  }
  // Without flags the older call does the same rename, so only a rename that needs a flag depends
  // on renameat2 being supported.
  int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) override {
    return flags == 0 ? ::renameat(fromFolder, from, toFolder, to)
                      : ::renameat2(fromFolder, from, toFolder, to, flags);
  }
  int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) override {
    return ::linkat(fromFolder, from, toFolder, to, flags);
  }
  int unlinkat(int folder, const char* name, int flags) override {
    return ::unlinkat(folder, name, flags);
  }
  ssize_t read(int fd, void* buffer, size_t size, int64_t offset) override {
    // A positioned read neither uses nor moves the descriptor's own offset, and fails on a pipe; a
    // negative offset therefore picks the plain call, which streams need.
    return offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const iovec* parts, int count, int64_t offset) override {
    return offset < 0 ? ::writev(fd, parts, count) : ::pwritev(fd, parts, count, offset);
  }
  int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fcntl(int fd, int command, int argument) override { return ::fcntl(fd, command, argument); }
  uid_t geteuid() override { return ::geteuid(); }
};

}  // namespace

FileSystem& FileSystem::system() {
  // Built on the first call and kept until the process exits, so the reference may be stored.
  static SystemFileSystem real;
  return real;
}

}  // namespace tonvert
