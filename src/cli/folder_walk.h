// The inputs of a folder tree, for -r: every regular file whose name ends
// in one of the mode's endings (".rseq"; any case), in byte order of names within each folder, a
// folder's files before its subfolders. Links found inside are not followed,
// as find does by default.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/files.h"
#include "cli/options.h"

namespace tonvert {

struct WalkedFile {
  std::string path;  // the folder as given joined with the path below it
  std::string kept;  // what an output folder keeps of it: `kept` of the folder, then below it
  // Where it is opened: `from` in the folder `base` holds (none: the working
  // folder, and `from` is `path`), so that a path of any length is read.
  std::shared_ptr<const UniqueFd> base;
  std::string from;
};

// The most folder handles a walk keeps for the files below them.
inline constexpr int kMostKeptFolders = 64;

// Appends the files under `folder` (as given) whose names end in one of
// `endings` (endsWithAnyCase) to `files`; `kept` is what
// an output folder keeps of the folder itself. A folder that cannot be read
// is appended as it is, so that it is reported as an input that cannot be
// opened, and the walk goes on. Where the path from the working folder or
// from a kept folder grows long, the folder it reaches is kept (at most
// kMostKeptFolders of them) and the files below are opened from there.
void walkFolder(const std::string& folder, std::string_view kept,
                std::span<const std::string_view> endings, std::vector<WalkedFile>& files);

}  // namespace tonvert
