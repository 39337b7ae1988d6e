/*
 * Checks where walkToDestination() and FolderKeeper arrive, using real folders, links and a FIFO
 * in a temporary folder. The fixture makes "in" and "out" for each test, walks from a handle on
 * the temporary folder or on "in", and keeps the last result so that a test can ask for the
 * folder, name and kind found. Failed walks are told apart by errno. The last test runs a keeper
 * beside a fresh walk and expects both to agree.
 */
#include "cli/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_folder.h"

namespace tonvert {
namespace {

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = UniqueFd(::open(folder_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_.valid());
    ASSERT_EQ(::mkdirat(root_.get(), "in", 0777), 0);
    ASSERT_EQ(::mkdirat(root_.get(), "out", 0777), 0);
    write("out/song.mid");
  }
  void write(const std::string& name) {
    const UniqueFd fd(::openat(root_.get(), name.c_str(), O_WRONLY | O_CREAT, 0666));
    ASSERT_TRUE(fd.valid()) << name;
  }
  // The target is stored as given and need not exist; a relative one counts from the link's own
  // folder, so "../out/song.mid" held by in/song.mid names out/song.mid.
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlinkat(target.c_str(), root_.get(), name.c_str()), 0) << name;
  }
  // Walks `path` from the temporary folder, or from its folder "in" when
  // `beneath`; returns errno, 0 when it got there.
  int walk(const std::string& path, WalkRules rules = {}) {
    // This handle closes on return, while found_.folder can still hold its number if the walk
    // ended in "in" itself: call foundFolder() after a walk beneath only when it went on to a
    // folder below.
    const UniqueFd in(::openat(root_.get(), "in", O_PATH | O_DIRECTORY));
    errno = 0;
    return walkToDestination(rules.beneath ? in.get() : root_.get(), path, rules, found_) ? 0
                                                                                          : errno;
  }
  // The folder of the last walk, as a path below the temporary folder.
  std::string foundFolder() const {
    struct stat want;
    struct stat got;
    if (::fstatat(found_.folder, "", &got, AT_EMPTY_PATH) != 0) return "?";
    for (const char* name : {".", "in", "out", "in/sub"}) {
      // Inode numbers alone tell these folders apart because they lie on one file system; "in/sub"
      // is passed over in tests that do not make it.
      if (::fstatat(root_.get(), name, &want, 0) == 0 && want.st_ino == got.st_ino) return name;
    }
    return "elsewhere";
  }

  testing::TempFolder folder_;
  UniqueFd root_;
  Destination found_;
};

TEST_F(WalkTest, LinksOfTheUserAreFollowedToTheFileTheyName) {
  link("../out/song.mid", "in/song.mid");
  link("song.mid", "in/again.mid");  // a chain
  link("../out/new.mid", "in/dangling.mid");
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    bool exists;
  };
  // in/again.mid takes two links, to song.mid beside it and from there to ../out/song.mid, so the
  // folder and name expected are those of the last target. The dangling link still arrives, with
  // `exists` false.
  for (const Case& c :
       {Case{"in/song.mid", "out", "song.mid", true}, Case{"in/again.mid", "out", "song.mid", true},
        Case{"in/dangling.mid", "out", "new.mid", false},
        Case{"./in/../out/song.mid", "out", "song.mid", true},
        Case{"in/missing.mid", "in", "missing.mid", false}}) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(walk(c.path), 0);
    EXPECT_EQ(foundFolder(), c.folder);
    EXPECT_EQ(found_.name, c.name);
    EXPECT_EQ(found_.exists, c.exists);
    EXPECT_EQ(kindOf(found_), c.exists ? NodeKind::kRegular : NodeKind::kMissing);
  }
}

TEST_F(WalkTest, WalksThatCannotArrive) {
  link("b", "in/a");
  link("a", "in/b");  // a loop
  write("in/file");
  EXPECT_EQ(walk("in/a"), ELOOP);
  EXPECT_EQ(walk("in/file/x.mid"), ENOTDIR);
  // Only the last component may be missing; a missing folder on the way is an error unless
  // createFolders is set.
  EXPECT_EQ(walk("in/missing/x.mid"), ENOENT);
  EXPECT_EQ(walk("in"), 0);
  EXPECT_EQ(kindOf(found_), NodeKind::kFolder);
  ASSERT_EQ(::mkfifoat(root_.get(), "in/fifo", 0666), 0);
  EXPECT_EQ(walk("in/fifo"), 0);
  EXPECT_EQ(kindOf(found_), NodeKind::kStream);
}

TEST_F(WalkTest, LinksOfAnotherUserAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  link("../out/song.mid", "in/theirs.mid");
  // AT_SYMLINK_NOFOLLOW gives away the link itself; without it the song would change owner, the
  // link would stay root's and the walk would be allowed.
  ASSERT_EQ(::fchownat(root_.get(), "in/theirs.mid", 12345, 12345, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(walk("in/theirs.mid"), EACCES);
  link("theirs.mid", "in/mine.mid");  // reached through one of the user's own
  EXPECT_EQ(walk("in/mine.mid"), EACCES);
}

TEST_F(WalkTest, BeneathAFolderNothingLeadsOut) {
  ASSERT_EQ(::mkdirat(root_.get(), "in/sub", 0777), 0);
  link("../out", "in/sound");                           // out of "in"
  link(folder_.path().string() + "/in/sub", "in/abs");  // absolute, even back inside
  link("sub", "in/inside");                             // stays inside
  const WalkRules beneath{true, false};
  EXPECT_EQ(walk("sound/song.mid", beneath), EXDEV);
  EXPECT_EQ(walk("abs/song.mid", beneath), EXDEV);
  EXPECT_EQ(walk("../out/song.mid", beneath), EXDEV);
  // From "in", sub is at depth 1, the first ".." returns to 0 and the second would leave, so the
  // walk fails with no link involved.
  EXPECT_EQ(walk("sub/../../song.mid", beneath), EXDEV);
  ASSERT_EQ(walk("inside/song.mid", beneath), 0);
  EXPECT_EQ(foundFolder(), "in/sub");
  EXPECT_EQ(walk("new/deeper/song.mid", beneath), ENOENT);
  ASSERT_EQ(walk("new/deeper/song.mid", {true, true}), 0);
  EXPECT_EQ(found_.name, "song.mid");
  struct stat made;
  EXPECT_EQ(::fstatat(root_.get(), "in/new/deeper", &made, 0), 0);
}

// A keeper arrives where a fresh walk does, whether it walks from the folder
// it kept or anew: the links of the last name are taken from the kept
// folder at its depth, and a folder replaced by another is not served.
TEST_F(WalkTest, KeptFolderLeadsWhereAFreshWalkDoes) {
  ASSERT_EQ(::mkdirat(root_.get(), "in/sub", 0777), 0);
  link("../song.mid", "in/sub/up.mid");      // inside "in" from in/sub
  link("../../song.mid", "in/sub/out.mid");  // out of it
  link("up.mid", "in/sub/chain.mid");
  const UniqueFd in(::openat(root_.get(), "in", O_PATH | O_DIRECTORY));
  FolderKeeper keeper;
  const auto compare = [&](const std::string& path) {
    SCOPED_TRACE(path);
    const WalkRules beneath{true, false};
    Destination kept;
    Destination fresh;
    errno = 0;
    const int error = keeper.walk(in.get(), path, beneath, kept) ? 0 : errno;
    errno = 0;
    ASSERT_EQ(error, walkToDestination(in.get(), path, beneath, fresh) ? 0 : errno);
    if (error != 0) return;
    struct stat keptFolder;
    struct stat freshFolder;
    ASSERT_TRUE(keeper.identify(kept, keptFolder));
    ASSERT_EQ(::fstatat(fresh.folder, "", &freshFolder, AT_EMPTY_PATH), 0);
    EXPECT_EQ(keptFolder.st_ino, freshFolder.st_ino);
    EXPECT_EQ(kept.name, fresh.name);
    EXPECT_EQ(kept.exists, fresh.exists);
    found_ = std::move(kept);
  };
  // From sub, at depth 1, up.mid climbs once to in/song.mid, while out.mid climbs twice and fails
  // with EXDEV; counting depth from the kept folder would refuse both. b.mid lies in the base
  // itself, so the folder changes and then changes back.
  for (const char* path : {"sub/a.mid", "sub/up.mid", "sub/out.mid", "sub/chain.mid", "b.mid",
                           "sub/a.mid", "sub/b.mid"}) {
    compare(path);
  }
  // Renaming rather than removing keeps the old inode in use, so the new in/sub is sure to have
  // another. A handle kept from before now leads to in/old, and serving it would make
  // foundFolder() answer "elsewhere".
  ASSERT_EQ(::renameat(root_.get(), "in/sub", root_.get(), "in/old"), 0);
  ASSERT_EQ(::mkdirat(root_.get(), "in/sub", 0777), 0);
  compare("sub/b.mid");
  EXPECT_EQ(foundFolder(), "in/sub");
}

}  // namespace
}  // namespace tonvert
