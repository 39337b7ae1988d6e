/*
 * Checks the naming rule on pairs of input and expected output, among them dots in directories,
 * names that begin or end with their dot, and "x.mid", which maps to itself.
 */
#include "common/output_path.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace tonvert {
namespace {

TEST(OutputPathTest, ExtensionOfTheFileNameIsReplaced) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"song.rseq", "song.mid"},        {"song", "song.mid"},
      {"a.b.rseq", "a.b.mid"},          {"song.", "song.mid"},
      {"x.d/song", "x.d/song.mid"},     {"dir/.rseq", "dir/.mid"},
      {"/a.b/c.d/e", "/a.b/c.d/e.mid"}, {"x.mid", "x.mid"},
      {"dir/s.rseq", "dir/s.mid"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(outputPathFor(input), output) << input;
}

}  // namespace
}  // namespace tonvert
