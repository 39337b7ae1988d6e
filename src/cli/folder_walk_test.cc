/*
 * Checks walkFolder on real trees built in a temporary folder. One test compares the paths and
 * kept names of a whole walk, in order; the other takes a folder's permissions away and looks for
 * it in the result. The second walks in a forked child that can give up root, so its verdict comes
 * back as an exit status.
 */
#include "cli/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tonvert {
namespace {

TEST(FolderWalkTest, SequencesInNameOrderFilesBeforeFoldersLinksNotFollowed) {
  testing::TempFolder tree;
  const std::filesystem::path root = tree.path() / "music";
  for (const char* folder : {"bgm", "bgm/deep", "Sfx", "empty"}) {
    std::filesystem::create_directories(root / folder);
  }
  // "rseq" has no dot and so lacks the ending, while "A.RSEQ" has it in another case. The space
  // and the line break must come through unchanged.
  for (const char* file : {"b.rseq", "A.RSEQ", "with space.rseq", "line\nbreak.rseq", "notes.txt",
                           "rseq", "bgm/title.Rseq", "bgm/deep/end.rseq", "Sfx/hit.rseq"}) {
    std::ofstream(root / file) << "x";
  }
  std::filesystem::create_directory_symlink(root / "bgm", root / "linked");
  std::filesystem::create_symlink(root / "b.rseq", root / "c.rseq");
  std::filesystem::create_directory(root / "x.rseq");  // a folder, not a sequence

  std::vector<WalkedFile> files;
  walkFolder(root.string(), "music", fileNamesOf(Mode::kConvert).inputs, files);
  const std::string in = root.string() + "/";
  // 'S' is a lower byte than 'b', so Sfx comes before bgm. The links, the empty folder and the
  // folder x.rseq add no entry.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {in + "A.RSEQ", "music/A.RSEQ"},
      {in + "b.rseq", "music/b.rseq"},
      {in + "line\nbreak.rseq", "music/line\nbreak.rseq"},
      {in + "with space.rseq", "music/with space.rseq"},
      {in + "Sfx/hit.rseq", "music/Sfx/hit.rseq"},
      {in + "bgm/title.Rseq", "music/bgm/title.Rseq"},
      {in + "bgm/deep/end.rseq", "music/bgm/deep/end.rseq"},
  };
  // Stops the test on a wrong count, so that the loop cannot index past the end of `expected`.
  ASSERT_EQ(files.size(), expected.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, expected[i].first);
    EXPECT_EQ(files[i].kept, expected[i].second);
  }
}

TEST(FolderWalkTest, AFolderThatCannotBeReadIsListedAndTheWalkGoesOn) {
  testing::TempFolder tree;
  std::filesystem::create_directories(tree.path() / "a");
  std::filesystem::create_directories(tree.path() / "b");
  std::ofstream(tree.path() / "b" / "song.rseq") << "x";
  ::chmod(tree.path().c_str(), 0755);
  ::chmod((tree.path() / "a").c_str(), 0);
  // Root reads every folder: the walk runs as nobody in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, since the right to do so goes with the user. Exit status 3 tells
    // a failed switch from a wrong list, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::vector<WalkedFile> files;
    // The slash at the end of the folder must not be doubled in the paths below it.
    walkFolder(tree.path().string() + "/", "t", fileNamesOf(Mode::kConvert).inputs, files);
    const bool listed = files.size() == 2 && files[0].path == tree.path().string() + "/a" &&
                        files[1].kept == "t/b/song.rseq";
    ::_exit(listed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tonvert
