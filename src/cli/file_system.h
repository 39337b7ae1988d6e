// The system calls the file rules make, behind one small interface, so that
// the rules can be run on a file system held in memory. Each call takes and
// returns what the system call does, errno included.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

namespace tonvert {

class FileSystem {
 public:
  // The system's own.
  static FileSystem& system();

  virtual int openat(int folder, const char* name, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int fstatat(int folder, const char* name, struct stat* info, int flags) = 0;
  virtual int fstat(int fd, struct stat* info) = 0;
  virtual ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) = 0;
  virtual int mkdirat(int folder, const char* name, mode_t mode) = 0;
  // renameat when `flags` is 0.
  virtual int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                        unsigned flags) = 0;
  virtual int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) = 0;
  virtual int unlinkat(int folder, const char* name, int flags) = 0;
  // At the file offset `offset`, or where the descriptor stands when it is -1.
  virtual ssize_t read(int fd, void* buffer, size_t size, int64_t offset) = 0;
  virtual ssize_t write(int fd, const iovec* parts, int count, int64_t offset) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual int fcntl(int fd, int command, int argument) = 0;
  virtual uid_t geteuid() = 0;

 protected:
  ~FileSystem() = default;
};

}  // namespace tonvert
