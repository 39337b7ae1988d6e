/*
 * Looks from the right for the last slash and the last dot. A dot before the name, as in
 * "x.d/song", belongs to a directory and cuts nothing.
 */
#include "common/output_path.h"

namespace tonvert {

std::string outputPathFor(std::string_view inputPath) {
  const size_t slash = inputPath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = inputPath.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) dot = inputPath.size();
  std::string path;
  path.reserve(dot + 4);
  path.append(inputPath.substr(0, dot));
  path.append(".mid");
  return path;
}

}  // namespace tonvert
