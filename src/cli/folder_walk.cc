/*
 * Walks a folder tree with a stack of its own instead of recursion, so a deep tree costs memory
 * and not call depth. Each folder taken from the stack is read and sorted by listFolder;
 * walkFolder then appends its files and stacks its subfolders. The path to open and the path an
 * output keeps grow in step, by the same names.
 */
#include "cli/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace tonvert {
namespace {

// A name that is only ".rseq" has nothing before the extension and does not count. Only ASCII
// letters are folded, so the locale plays no part.
bool isSequenceName(std::string_view name) {
  constexpr std::string_view kExtension = ".rseq";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// The names of the regular files and the folders in `folder`; false when
// it cannot be read.
bool listFolder(const std::string& folder, std::vector<std::string>& files,
                std::vector<std::string>& folders) {
  // O_DIRECTORY refuses anything that is not a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    // Until fdopendir succeeds the descriptor is still ours to close; afterwards closedir closes
    // it.
    if (fd >= 0) ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat info;
    // Some file systems leave the type unknown. A link stays DT_UNKNOWN here and is skipped.
    if (type == DT_UNKNOWN && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR) folders.emplace_back(name);
    if (type == DT_REG && isSequenceName(name)) files.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  return true;
}

}  // namespace

void walkFolder(const std::string& folder, std::string_view kept, std::vector<WalkedFile>& files) {
  // Folders still to walk, the next one last.
  std::vector<WalkedFile> pending{{folder, std::string(kept)}};
  while (!pending.empty()) {
    // Moved out, not referenced: the pushes below may reallocate the stack.
    const WalkedFile here = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> names;
    std::vector<std::string> folders;
    if (!listFolder(here.path, names, folders)) {
      files.push_back(here);
      continue;
    }
    for (const std::string& name : names) {
      files.push_back({joined(here.path, name), joined(here.kept, name)});
    }
    // Pushed in reverse, so that of "Sfx" and "bgm" the first is popped first.
    for (auto name = folders.rbegin(); name != folders.rend(); ++name) {
      pending.push_back({joined(here.path, *name), joined(here.kept, *name)});
    }
  }
}

}  // namespace tonvert
