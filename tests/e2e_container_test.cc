// The RSEQ container on disk: the output name and the safe writing of the
// output (the container's rules are tested in process, core_container_test.cc).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "e2e_fixture.h"

namespace tonvert::testing {
namespace {

using ContainerTest = E2eTest;

const Bytes kEndOnly = {0xFF};
const Bytes kEndOnlyMidi = midiFileOf({{0x00, 0xFF, 0x2F, 0x00}});

TEST_F(ContainerTest, OutputNames) {
  struct Case {
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"song.rseq", "song.mid"},
      {"song", "song.mid"},
      {"a.b.rseq", "a.b.mid"},
      {"song.", "song.mid"},
      {".rseq", ".mid"},
      {"x.d/song", "x.d/song.mid"},
      {"dir/.rseq", "dir/.mid"},
      {"x.d/y.e/song.rseq", "x.d/y.e/song.mid"},
      {"./song2.rseq", "./song2.mid"},
      {"dir/a.b.c", "dir/a.b.mid"},
  };
  std::filesystem::create_directories(path("x.d/y.e"));
  std::filesystem::create_directories(path("dir"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    writeFile(c.input, buildRseq(kEndOnly));
    const ProcessResult run = tonvert({c.input});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(log().find("  Writing to " + c.output + "\n  Begin decoding...\n"),
              std::string::npos);
    EXPECT_EQ(readFile(c.output), kEndOnlyMidi);
  }
  // Nothing went into a parent folder or beside the wrong name.
  EXPECT_EQ(listing(),
            (std::vector<std::string>{".mid", ".rseq", "a.b.mid", "a.b.rseq", "dir", "song",
                                      "song.", "song.mid", "song.rseq", "song2.mid", "song2.rseq",
                                      "tonvert.log.txt", "x.d"}));
  EXPECT_EQ(listing("x.d"), (std::vector<std::string>{"song", "song.mid", "y.e"}));
  EXPECT_EQ(listing("dir"), (std::vector<std::string>{".mid", ".rseq", "a.b.c", "a.b.mid"}));
}

// The derived output names the input itself: refused before anything is
// written, the input left as it was.
TEST_F(ContainerTest, OutputThatWouldOverwriteTheInput) {
  const Bytes song = buildRseq(kEndOnly);
  struct Case {
    std::string name;
    std::string input;  // as named on the command line
    std::function<void()> setUp;
  };
  const std::vector<Case> cases = {
      {"same path", "song.mid", [&] { writeFile("song.mid", song); }},
      {"same path through ./", "./song.mid", [&] { writeFile("song.mid", song); }},
      {"hard link", "song.rseq",
       [&] {
         writeFile("song.rseq", song);
         std::filesystem::create_hard_link(path("song.rseq"), path("song.mid"));
       }},
      {"symbolic link", "song.rseq",
       [&] {
         writeFile("song.rseq", song);
         std::filesystem::create_symlink("song.rseq", path("song.mid"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : listing()) std::filesystem::remove(path(name));
    c.setUp();
    const std::vector<std::string> before = listing();
    const ProcessResult run = tonvert({c.input});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, c.input + ":\n  Output would overwrite the input\n");
    EXPECT_EQ(log(), c.input +
                         ":\n  State reset successfully\n  Attempting to read RSEQ chunk...\n" +
                         headerLog("  RSEQ chunk OK\n", 0x51455352, 0xFEFF0100, 32, 16, 1) +
                         dataLog(16, 12, 28) + "  Target is the input file\n");
    EXPECT_EQ(readFile("song.mid"), song);
    std::vector<std::string> after = listing();
    after.erase(std::find(after.begin(), after.end(), "tonvert.log.txt"));
    EXPECT_EQ(after, before);
  }
}

TEST_F(ContainerTest, OutputReplacesItsTargetByRename) {
  writeFile("song.rseq", buildRseq(kEndOnly));
  writeFile("song.mid", {'o', 'l', 'd'});
  std::filesystem::create_hard_link(path("song.mid"), path("other-name.mid"));

  EXPECT_EQ(tonvert({"song.rseq"}).exitStatus, 0);
  EXPECT_EQ(readFile("song.mid"), kEndOnlyMidi);
  // The old file was not written into: its other name still holds it.
  EXPECT_EQ(readFile("other-name.mid"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"other-name.mid", "song.mid", "song.rseq",
                                                 "tonvert.log.txt"}));
}

TEST_F(ContainerTest, OutputModeIsThatOfAPlainCreate) {
  writeFile("song.rseq", buildRseq(kEndOnly));
  for (const mode_t mask : {0000, 0022, 0077, 0027}) {
    SCOPED_TRACE(mask);
    std::filesystem::remove(path("song.mid"));
    ProcessOptions options;
    options.umask = mask;
    EXPECT_EQ(tonvert({"song.rseq"}, options).exitStatus, 0);
    struct stat info;
    ASSERT_EQ(::stat(path("song.mid").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

// The output's name is a folder: it cannot be opened, which is found out
// before decoding. The output cannot be written (the file size limit):
// reported after decoding, the temporary removed, whatever stood at the
// target left alone.
TEST_F(ContainerTest, OutputThatCannotBeWritten) {
  StreamBuilder big;
  for (int i = 0; i < 5000; ++i) big.volume(static_cast<uint8_t>(i & 0x7F));
  big.end();
  writeFile("song.rseq", buildRseq(big.build()));
  const std::string decodingLines =
      "  Trk 00 started from 0x1C...\n  Trk 00 End at 0x2710.\n  Trk 00 OK\n";
  const std::string expectedOutput = "song.rseq:\n  Track 00 OK\n  Cannot write output Midi file\n";

  std::filesystem::create_directory(path("song.mid"));
  writeFile("song.mid/inside", {'x'});
  ProcessResult run = tonvert({"song.rseq"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "song.rseq:\n  Cannot open output Midi file\n");
  EXPECT_TRUE(log().ends_with("  Writing to song.mid\n  Can't open target\n")) << log();
  EXPECT_EQ(listing(), (std::vector<std::string>{"song.mid", "song.rseq", "tonvert.log.txt"}));
  EXPECT_EQ(listing("song.mid"), std::vector<std::string>{"inside"});

  std::filesystem::remove_all(path("song.mid"));
  writeFile("song.mid", {'o', 'l', 'd'});
  ProcessOptions limited;
  limited.fileSizeLimit = 8192;  // the log fits, the 20 kB output does not
  run = tonvert({"song.rseq"}, limited);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, expectedOutput);
  EXPECT_EQ(decodingLog(log()), decodingLines + "  Can't write target\n");
  EXPECT_EQ(readFile("song.mid"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"song.mid", "song.rseq", "tonvert.log.txt"}));
}

// An output path of 4,090 bytes is accepted: the temporary beside it is
// reached through its folder, so its name does not make the path too long.
TEST_F(ContainerTest, OutputPathNearTheSystemLimit) {
  std::string folder;
  const int dirFd = ::open(path(".").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  std::vector<std::string> folders;
  while (folder.size() < 4085) {
    folder += std::string(std::min<size_t>(200, 4085 - folder.size() - 1), 'd') + "/";
    ASSERT_EQ(::mkdirat(dirFd, folder.c_str(), 0755), 0) << folder.size();
    folders.push_back(folder);
  }
  ASSERT_EQ(folder.size(), 4085u);
  const std::string input = folder + "x";
  const Bytes song = buildRseq(kEndOnly);
  const int fd = ::openat(dirFd, input.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, song.data(), song.size()), static_cast<ssize_t>(song.size()));
  ::close(fd);

  const ProcessResult run = tonvert({input});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, input + ":\n  Track 00 OK\n");
  EXPECT_EQ(log().substr(0, log().find("  Begin decoding")),
            input + ":\n  State reset successfully\n  Attempting to read RSEQ chunk...\n" +
                headerLog("  RSEQ chunk OK\n", 0x51455352, 0xFEFF0100, 32, 16, 1) +
                dataLog(16, 12, 28) + "  Writing to " + input + ".mid\n");

  // The output is there and no temporary was left (the folders come off only
  // when empty); paths this long are removed by their parts.
  ASSERT_EQ((input + ".mid").size(), 4090u);
  EXPECT_EQ(::unlinkat(dirFd, (input + ".mid").c_str(), 0), 0);
  EXPECT_EQ(::unlinkat(dirFd, input.c_str(), 0), 0);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    EXPECT_EQ(::unlinkat(dirFd, it->c_str(), AT_REMOVEDIR), 0) << "left behind in " << it->size();
  }
  ::close(dirFd);
}

// A file that is refused leaves an old output of its name as it was.
TEST_F(ContainerTest, RefusedFileLeavesTheOldOutput) {
  writeFile("song.mid", {'k', 'e', 'e', 'p'});
  Bytes file = buildRseq(kEndOnly);
  file.resize(15);
  const Conversion conversion = convert(file);
  EXPECT_EQ(conversion.run.exitStatus, 2);
  EXPECT_EQ(conversion.run.standardOutput, "song.rseq:\nInvalid RSEQ file (bad RSEQ chunk)\n");
  EXPECT_EQ(readFile("song.mid"), (Bytes{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace tonvert::testing
