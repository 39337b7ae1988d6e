#include "cli/outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_file_system.h"

namespace tonvert {
namespace {

using Fs = testing::MemoryFileSystem;

// A run's outputs on a file system in memory, its working folder the root.
class FileOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.file("/a.rseq", "RSEQ a");
    fs_.file("/b.rseq", "RSEQ b");
  }
  // Places the output of `path` and, when it may go there, writes it.
  Outcome convert(FileOutputs& outputs, const std::string& path, std::string* shown = nullptr) {
    struct stat identity;
    if (fs_.fstatat(AT_FDCWD, path.c_str(), &identity, 0) != 0) return Outcome::kCannotOpenInput;
    const Placement placement = outputs.place({path, path, 1}, identity);
    if (shown) *shown = placement.shown;
    if (placement.outcome != Outcome::kDone) return placement.outcome;
    if (outputs.open() != Outcome::kDone) return Outcome::kCannotOpen;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("MThd"), 4);
    if (!outputs.put(0, {&bytes, 1})) return Outcome::kCannotWrite;
    return outputs.commit(4);
  }

  Fs fs_;
};

// An output goes nowhere it would replace its input, an output this run
// wrote from another input, or with -n a file that exists (found when it is
// placed, or when it appears before the commit).
TEST_F(FileOutputsTest, WhatKeepsAnOutputFromItsPlace) {
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    void (*make)(Fs&);
    std::vector<Outcome> outcomes;  // of the inputs in turn
  };
  const auto none = [](Fs&) {};
  for (const Case& c : {
           Case{"the input named as output",
                {"--output", "a.rseq", "a.rseq"},
                none,
                {Outcome::kIsTheInput}},
           Case{"an output linked to the input",
                {"a.rseq"},
                [](Fs& fs) { fs.link("/a.mid", "a.rseq"); },
                {Outcome::kIsTheInput}},
           Case{"two inputs, one output",
                {"a.rseq", "a.bin"},
                [](Fs& fs) { fs.file("/a.bin", "RSEQ"); },
                {Outcome::kDone, Outcome::kWrittenEarlier}},
           Case{"the same input twice",
                {"a.rseq", "a.rseq"},
                none,
                {Outcome::kDone, Outcome::kDone}},
           Case{"one output linked to another",
                {"a.rseq", "b.rseq"},
                [](Fs& fs) { fs.link("/b.mid", "a.mid"); },
                {Outcome::kDone, Outcome::kWrittenEarlier}},
           Case{"-n, a file there",
                {"-n", "a.rseq"},
                [](Fs& fs) { fs.file("/a.mid", "kept"); },
                {Outcome::kExistsKept}},
           Case{"-n, a device there",
                {"-n", "a.rseq"},
                [](Fs& fs) { fs.node("/a.mid", S_IFCHR); },
                {Outcome::kDone}},
           Case{"-n, nothing there", {"-n", "a.rseq"}, none, {Outcome::kDone}},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs_.remove("/a.mid");
    fs_.remove("/a.bin");
    fs_.remove("/b.mid");
    c.make(fs_);
    const std::string before = fs_.content("/a.mid").value_or("none");
    const CommandLine line = scanCommandLine(c.args);
    FileOutputs outputs(line, -1, fs_);
    std::vector<Outcome> outcomes;
    for (std::string_view path : line.paths)
      outcomes.push_back(convert(outputs, std::string(path)));
    EXPECT_EQ(outcomes, c.outcomes);
    if (c.outcomes.back() != Outcome::kDone) {
      EXPECT_EQ(fs_.content("/a.mid").value_or("none"),
                c.outcomes[0] == Outcome::kDone ? "MThd" : before);
    }
    EXPECT_EQ(fs_.content("/a.rseq"), "RSEQ a");
    EXPECT_EQ(fs_.names("/").size(), 2 + (fs_.inode("/a.mid") != 0) + (fs_.inode("/a.bin") != 0) +
                                         (fs_.inode("/b.mid") != 0))
        << "a temporary is left";
    outputs.release();
    EXPECT_EQ(fs_.openHandles(), 0u);
  }
}

// With -n, a file that appears between the placing and the commit is kept,
// whether the system renames without replacing or a link stands in for it.
TEST_F(FileOutputsTest, NoClobberKeepsAFileThatAppearsMeanwhile) {
  for (const bool renameFlags : {true, false}) {
    SCOPED_TRACE(renameFlags ? "renameat2" : "linkat");
    fs_.renameFlags = renameFlags;
    fs_.remove("/a.mid");
    const CommandLine line = scanCommandLine({"-n", "a.rseq"});
    FileOutputs outputs(line, -1, fs_);
    struct stat identity;
    ASSERT_EQ(fs_.fstatat(AT_FDCWD, "a.rseq", &identity, 0), 0);
    ASSERT_EQ(outputs.place({"a.rseq", "a.rseq", 1}, identity).outcome, Outcome::kDone);
    ASSERT_EQ(outputs.open(), Outcome::kDone);
    fs_.file("/a.mid", "theirs");
    EXPECT_EQ(outputs.commit(0), Outcome::kExistsKept);
    EXPECT_EQ(fs_.content("/a.mid"), "theirs");
    fs_.remove("/a.mid");
    EXPECT_EQ(convert(outputs, "a.rseq"), Outcome::kDone);
    EXPECT_EQ(fs_.content("/a.mid"), "MThd");
    EXPECT_EQ(fs_.names("/"), (std::vector<std::string>{"a.mid", "a.rseq", "b.rseq"}));
  }
}

// Under -o, the folders on the way are made only when the file is written.
TEST_F(FileOutputsTest, FoldersUnderTheOutputFolderAreMadeToWrite) {
  fs_.file("/in/sub/c.rseq", "RSEQ c");
  fs_.folder("/out");
  const int out = fs_.openat(AT_FDCWD, "out", O_PATH | O_DIRECTORY, 0);
  const CommandLine line = scanCommandLine({"-o", "out", "in/sub/c.rseq"});
  FileOutputs outputs(line, out, fs_);
  struct stat identity;
  ASSERT_EQ(fs_.fstatat(AT_FDCWD, "in/sub/c.rseq", &identity, 0), 0);
  const Placement placement = outputs.place({"in/sub/c.rseq", "in/sub/c.rseq", 1}, identity);
  EXPECT_EQ(placement.shown, "out/in/sub/c.mid");
  EXPECT_EQ(fs_.inode("/out/in"), 0u);
  ASSERT_EQ(outputs.open(), Outcome::kDone);
  EXPECT_EQ(outputs.commit(0), Outcome::kDone);
  EXPECT_EQ(fs_.content("/out/in/sub/c.mid"), "");
  fs_.close(out);
}

// An output the log's checks found missing is not looked at again and is
// linked into place, one call where a link and a rename took two; of what
// appears there meanwhile, a file is replaced, and a link or a FIFO is left
// as it is.
TEST_F(FileOutputsTest, AnOutputFoundMissingIsLinkedIntoPlace) {
  struct Case {
    const char* name;
    void (*appear)(Fs&);
    Outcome outcome;
    const char* left;  // at /a.mid
    int renames;
  };
  for (const Case& c : {
           Case{"nothing appears", [](Fs&) {}, Outcome::kDone, "MThd", 0},
           Case{"a file appears", [](Fs& fs) { fs.file("/a.mid", "theirs"); }, Outcome::kDone,
                "MThd", 1},
           Case{"a link appears", [](Fs& fs) { fs.link("/a.mid", "b.rseq"); },
                Outcome::kCannotWrite, "b.rseq", 0},
           Case{"a FIFO appears", [](Fs& fs) { fs.node("/a.mid", S_IFIFO, true); },
                Outcome::kCannotWrite, "", 0},
       }) {
    SCOPED_TRACE(c.name);
    fs_.remove("/a.mid");
    fs_.unnamedFiles = true;
    const CommandLine line = scanCommandLine({"a.rseq"});
    FileOutputs outputs(line, -1, fs_);
    struct stat identity;
    ASSERT_EQ(fs_.fstatat(AT_FDCWD, "a.rseq", &identity, 0), 0);
    InputFile file{"a.rseq", "a.rseq", 1};
    file.outputMissing = true;
    fs_.forgetCalls();
    ASSERT_EQ(outputs.place(file, identity).outcome, Outcome::kDone);
    EXPECT_EQ(fs_.calls("fstatat"), 1);  // the folder's identity, not the name
    ASSERT_EQ(outputs.open(), Outcome::kDone);
    c.appear(fs_);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("MThd"), 4);
    ASSERT_TRUE(outputs.put(0, {&bytes, 1}));
    EXPECT_EQ(outputs.commit(4), c.outcome);
    EXPECT_EQ(fs_.content("/a.mid"), c.left);
    EXPECT_EQ(fs_.content("/b.rseq"), "RSEQ b");
    EXPECT_EQ(fs_.calls("renameat"), c.renames);
    EXPECT_EQ(fs_.names("/"), (std::vector<std::string>{"a.mid", "a.rseq", "b.rseq"}));
    EXPECT_EQ(fs_.openHandles(), 0u);
  }
}

}  // namespace
}  // namespace tonvert
