// The name of an input's output: one rule for the program and the library.
#pragma once

#include <string>
#include <string_view>

namespace tonvert {

// The input path with its extension (from the last "." of the file name part
// on) replaced by ".mid", or ".mid" appended when the name has none.
std::string outputPathFor(std::string_view inputPath);

}  // namespace tonvert
