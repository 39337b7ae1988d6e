/*
 * Collects the files below a folder whose names have one of the given endings, depth first and in
 * sorted order, without recursion. Folders wait on a stack; each one popped is listed, its files
 * are appended to the result and its subfolders pushed. Entries are reached relative to an open
 * base folder, which is moved deeper when the relative path grows long.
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

// An empty folder adds no slash, so a name directly below a base stays relative: "" and "a" give
// "a", "x" and "a" give "x/a", "/" and "a" give "/a".
std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// Past this many bytes of path from its base, a folder is kept as a base of
// its own: well below PATH_MAX, whatever lies below it.
constexpr size_t kLongPath = 2048;

// The names of the regular files and the folders in `from` of the folder
// `base`; false when it cannot be read.
bool listFolder(int base, const std::string& from, std::span<const std::string_view> endings,
                std::vector<std::string>& files, std::vector<std::string>& folders) {
  const int fd =
      ::openat(base, from.empty() ? "." : from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here the stream owns the descriptor, and closedir closes both; only when fdopendir fails
  // is it closed by hand.
  DIR* const dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat info;
    // Some file systems do not report the type. Links are not followed, so they are left out here
    // as they are when reported as links, and cannot lead the walk in a circle.
    if (type == DT_UNKNOWN && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR) folders.emplace_back(name);
    const auto taken = [&name](std::string_view ending) { return endsWithAnyCase(name, ending); };
    if (type == DT_REG && std::any_of(endings.begin(), endings.end(), taken)) {
      files.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  return true;
}

}  // namespace

void walkFolder(const std::string& folder, std::string_view kept,
                std::span<const std::string_view> endings, std::vector<WalkedFile>& files) {
  // Folders still to walk, the next one last.
  std::vector<WalkedFile> pending{{folder, std::string(kept), nullptr, folder}};
  int keptFolders = 0;
  while (!pending.empty()) {
    WalkedFile here = std::move(pending.back());
    pending.pop_back();
    // If the handle cannot be opened or the limit is reached, the walk goes on with the long path
    // from the old base.
    if (here.from.size() > kLongPath && keptFolders < kMostKeptFolders) {
      const int base = here.base ? here.base->get() : AT_FDCWD;
      auto handle = std::make_shared<UniqueFd>(
          ::openat(base, here.from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (handle->valid()) {
        ++keptFolders;
        here.base = std::move(handle);
        // Names below now start afresh from the new base, while path and kept still grow in full.
        here.from.clear();
      }
    }
    std::vector<std::string> names;
    std::vector<std::string> folders;
    if (!listFolder(here.base ? here.base->get() : AT_FDCWD, here.from, endings, names, folders)) {
      // A folder that cannot be listed is itself put among the results, so the caller meets it
      // there.
      files.push_back(std::move(here));
      continue;
    }
    for (const std::string& name : names) {
      files.push_back(
          {joined(here.path, name), joined(here.kept, name), here.base, joined(here.from, name)});
    }
    // Pushed in reverse, since the last one is taken first: a, b, c are pushed as c, b, a and
    // walked as a, b, c.
    for (auto name = folders.rbegin(); name != folders.rend(); ++name) {
      pending.push_back({joined(here.path, *name), joined(here.kept, *name), here.base,
                         joined(here.from, *name)});
    }
  }
}

}  // namespace tonvert
