// The sequences of a folder tree, for -r: every regular file whose name ends
// in ".rseq" (any case), in byte order of names within each folder, a
// folder's files before its subfolders. Links found inside are not followed,
// as find does by default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tonvert {

struct WalkedFile {
  std::string path;  // the folder as given joined with the path below it
  std::string kept;  // what an output folder keeps of it: `kept` of the folder, then below it
};

// Appends the sequences under `folder` (as given) to `files`; `kept` is what
// an output folder keeps of the folder itself. A folder that cannot be read
// is appended as it is, so that it is reported as an input that cannot be
// opened, and the walk goes on.
void walkFolder(const std::string& folder, std::string_view kept, std::vector<WalkedFile>& files);

}  // namespace tonvert
