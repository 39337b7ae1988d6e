#include "cli/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_file_system.h"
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

// The same rules on a file system in memory, where links of any owner,
// devices and FIFOs are made without privileges.
class MemoryWalkTest : public ::testing::Test {
 protected:
  using Fs = testing::MemoryFileSystem;

  void SetUp() override {
    fs_.file("/out/song.mid", "old");
    fs_.folder("/in/sub");
    fs_.file("/in/file");
  }
  // Walks `path` from the root, or from /in when `beneath`; errno, 0 when
  // it got there.
  int walk(const std::string& path, WalkRules rules = {}) {
    const UniqueFd in(fs_.openat(AT_FDCWD, "/in", O_PATH | O_DIRECTORY, 0), fs_);
    errno = 0;
    found_ = Destination();
    return walkToDestination(rules.beneath ? in.get() : AT_FDCWD, path, rules, found_, fs_) ? 0
                                                                                            : errno;
  }
  // The inode of the folder the last walk arrived in.
  ino_t foundFolder() {
    struct stat folder {};
    return fs_.fstatat(found_.folder, "", &folder, AT_EMPTY_PATH) == 0 ? folder.st_ino : 0;
  }

  Fs fs_;
  Destination found_;
};

TEST_F(MemoryWalkTest, PathsAndLinksLeadWhereTheRulesSay) {
  fs_.link("/in/mine.mid", "../out/song.mid");
  fs_.link("/in/roots.mid", "/out/song.mid", 0);
  fs_.link("/in/theirs.mid", "../out/song.mid", Fs::kOther);
  fs_.link("/in/via.mid", "theirs.mid");  // the user's own, to another user's
  fs_.link("/in/chain.mid", "mine.mid");
  fs_.link("/in/dangling.mid", "../out/new.mid");
  fs_.link("/in/loop", "loop2");
  fs_.link("/in/loop2", "loop");
  // l1 -> l2 -> ... -> l41 -> the song: from l2, as many links as a walk follows.
  for (int i = 1; i <= 41; ++i) {
    const std::string next = std::to_string(i + 1);
    fs_.link("/in/l" + std::to_string(i),
             i < 41 ? std::string("l").append(next) : "../out/song.mid");
  }
  fs_.link("/in/outlink", "../out");
  fs_.link("/in/abs", "/in/sub");
  fs_.link("/in/up", "..");
  fs_.link("/in/inside", "sub");
  struct Case {
    const char* path;
    WalkRules rules;
    int error;
    const char* folder = nullptr;  // where it arrives
    const char* name = nullptr;
    bool exists = false;
  };
  const WalkRules beneath{.beneath = true};
  const WalkRules make{.beneath = true, .createFolders = true};
  for (const Case& c : {
           Case{"in/mine.mid", {}, 0, "/out", "song.mid", true},
           Case{"in/roots.mid", {}, 0, "/out", "song.mid", true},
           Case{"in/theirs.mid", {}, EACCES},
           Case{"in/via.mid", {}, EACCES},
           Case{"in/chain.mid", {}, 0, "/out", "song.mid", true},
           Case{"in/dangling.mid", {}, 0, "/out", "new.mid", false},
           Case{"in/loop", {}, ELOOP},
           Case{"in/l2", {}, 0, "/out", "song.mid", true},
           Case{"in/l1", {}, ELOOP},
           Case{"in/file/x.mid", {}, ENOTDIR},
           Case{"in/missing/x.mid", {}, ENOENT},
           Case{"in/outlink/song.mid", {}, 0, "/out", "song.mid", true},
           Case{"./in/../out//song.mid", {}, 0, "/out", "song.mid", true},
           Case{"/in/x.mid", {}, 0, "/in", "x.mid", false},
           Case{"in", {}, 0, "/", "in", true},
           Case{"", {}, EISDIR},
           Case{"in/sub/..", {}, EISDIR},
           Case{"sub/x.mid", beneath, 0, "/in/sub", "x.mid", false},
           Case{"sub/../x.mid", beneath, 0, "/in", "x.mid", false},
           Case{"inside/x.mid", beneath, 0, "/in/sub", "x.mid", false},
           Case{"../out/song.mid", beneath, EXDEV},
           Case{"sub/../../x.mid", beneath, EXDEV},
           Case{"outlink/song.mid", beneath, EXDEV},
           Case{"abs/x.mid", beneath, EXDEV},  // absolute, even back inside
           Case{"/in/x.mid", beneath, EXDEV},
           Case{"up/x.mid", beneath, EXDEV},
           Case{"new/x.mid", beneath, ENOENT},
           Case{"new/deeper/x.mid", make, 0, "/in/new/deeper", "x.mid", false},
           Case{"file/x.mid", make, ENOTDIR},
       }) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(walk(c.path, c.rules), c.error);
    if (c.error == 0) {
      EXPECT_EQ(foundFolder(), fs_.inode(c.folder));
      EXPECT_EQ(found_.name, c.name);
      EXPECT_EQ(found_.exists, c.exists);
    }
    found_ = Destination();
    EXPECT_EQ(fs_.openHandles(), 0u);
  }
}

// Only the user's own links and root's are followed, also when the user is root.
TEST_F(MemoryWalkTest, LinksAreFollowedByTheirOwner) {
  struct Case {
    uid_t user;
    uid_t owner;
    int error;
  };
  for (const Case& c :
       {Case{Fs::kUser, Fs::kUser, 0}, Case{Fs::kUser, 0, 0}, Case{Fs::kUser, Fs::kOther, EACCES},
        Case{0, 0, 0}, Case{0, Fs::kUser, EACCES}}) {
    SCOPED_TRACE(::testing::Message() << "user " << c.user << ", link of " << c.owner);
    fs_.user = c.user;
    fs_.link("/in/song.mid", "../out/song.mid", c.owner);
    EXPECT_EQ(walk("in/song.mid"), c.error);
    EXPECT_EQ(walk("in/sub/../song.mid"), c.error);
  }
}

// While outputs go to one folder, the keeper looks once at the folder's part
// of the path and once at the name; a folder replaced meanwhile, also by a
// link, is walked to anew by the link rules.
TEST_F(MemoryWalkTest, KeptFolderServesWhileThePathLeadsToIt) {
  fs_.folder("/elsewhere");
  struct Case {
    const char* name;
    void (*replace)(Fs&);
    int error;
    const char* folder;
  };
  for (const Case& c : {
           Case{"kept", [](Fs&) {}, 0, "/out"},
           Case{"a new folder", [](Fs& fs) { fs.folder("/out"); }, 0, "/out"},
           Case{"the user's link", [](Fs& fs) { fs.link("/out", "/elsewhere"); }, 0, "/elsewhere"},
           Case{"another user's link", [](Fs& fs) { fs.link("/out", "/elsewhere", Fs::kOther); },
                EACCES, nullptr},
           Case{"a file", [](Fs& fs) { fs.file("/out"); }, ENOTDIR, nullptr},
       }) {
    SCOPED_TRACE(c.name);
    fs_.folder("/out");
    FolderKeeper keeper(fs_);
    Destination out;
    ASSERT_TRUE(keeper.walk(AT_FDCWD, "out/a.mid", {}, out));
    fs_.forgetCalls();
    ASSERT_TRUE(keeper.walk(AT_FDCWD, "out/b.mid", {}, out));
    EXPECT_EQ(fs_.calls("openat"), 0);
    EXPECT_EQ(fs_.calls("fstatat"), 2);
    if (std::string_view(c.name) != "kept") fs_.move("/out", std::string("/old").append(c.name));
    c.replace(fs_);
    errno = 0;
    ASSERT_EQ(keeper.walk(AT_FDCWD, "out/c.mid", {}, out) ? 0 : errno, c.error);
    if (c.error != 0) continue;
    struct stat folder;
    ASSERT_TRUE(keeper.identify(out, folder));
    EXPECT_EQ(folder.st_ino, fs_.inode(c.folder));
    EXPECT_EQ(out.name, "c.mid");
  }
}

// What a destination is decides how it is written: a regular file (or none)
// is replaced by a new one, a device or a FIFO with a reader takes the bytes
// as it is, anything else is refused; a node replaced after the walk is not
// written.
TEST_F(MemoryWalkTest, DestinationFilesByKind) {
  struct Case {
    const char* name;
    void (*make)(Fs&);
    NodeKind kind;
    int error;              // of the open
    bool replaced = false;  // a new node in its place, not the one written
  };
  for (const Case& c : {
           Case{"none", [](Fs&) {}, NodeKind::kMissing, 0, true},
           Case{"a file", [](Fs& fs) { fs.file("/out/x", "old"); }, NodeKind::kRegular, 0, true},
           Case{"a folder", [](Fs& fs) { fs.folder("/out/x"); }, NodeKind::kFolder, EISDIR},
           Case{"a character device", [](Fs& fs) { fs.node("/out/x", S_IFCHR); }, NodeKind::kStream,
                0},
           Case{"a block device", [](Fs& fs) { fs.node("/out/x", S_IFBLK); }, NodeKind::kStream, 0},
           Case{"a FIFO with a reader", [](Fs& fs) { fs.node("/out/x", S_IFIFO, true); },
                NodeKind::kStream, 0},
           Case{"a FIFO without one", [](Fs& fs) { fs.node("/out/x", S_IFIFO); }, NodeKind::kStream,
                ENXIO},
           Case{"a socket", [](Fs& fs) { fs.node("/out/x", S_IFSOCK); }, NodeKind::kSocket, ENXIO},
       }) {
    SCOPED_TRACE(c.name);
    fs_.remove("/out/x");
    c.make(fs_);
    const ino_t before = fs_.inode("/out/x");
    ASSERT_EQ(walk("out/x"), 0);
    EXPECT_EQ(kindOf(found_), c.kind);
    DestinationFile file(fs_);
    errno = 0;
    ASSERT_EQ(file.open(found_) ? 0 : errno, c.error);
    if (c.error == 0) {
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("new"), 3);
      ASSERT_TRUE(file.put(0, {&bytes, 1}));
      ASSERT_EQ(file.commit(), ReplacementFile::Commit::kDone);
      EXPECT_EQ(fs_.content("/out/x"), "new");
      EXPECT_EQ(fs_.inode("/out/x") != before, c.replaced);
    }
    // No temporary is left beside it.
    EXPECT_EQ(fs_.names("/out").size(), fs_.inode("/out/x") == 0 ? 1u : 2u);
    // A device that is no longer the one the walk found is not opened.
    if (c.kind == NodeKind::kStream && c.error == 0) {
      ASSERT_EQ(walk("out/x"), 0);
      c.make(fs_);
      errno = 0;
      EXPECT_FALSE(file.open(found_));
      EXPECT_EQ(errno, ENXIO);
    }
    file.discard();
    found_ = Destination();
    EXPECT_EQ(fs_.openHandles(), 0u);
  }
}

}  // namespace
}  // namespace tonvert
