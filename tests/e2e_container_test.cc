// The RSEQ container: header test, block walk, label table, truncated input,
// the output name and the safe writing of the output.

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

std::string headerLog(const char* verdict, uint32_t id, uint32_t magic, uint32_t size,
                      uint32_t headerSize, uint32_t blocks) {
  return format(
      "%s"
      "    Chunk ID          = 0x%08X\n"
      "    Chunk Magic       = 0x%08X\n"
      "    Chunk size        = %u bytes\n"
      "    Chunk header size = %u bytes\n"
      "    Chunk block count = %u blocks\n",
      verdict, id, magic, size, headerSize, blocks);
}

std::string dataLog(uint32_t size, uint32_t offset, uint32_t base) {
  return format(
      "  Have DATA chunk\n"
      "    Chunk ID     = 0x41544144\n"
      "    Chunk size   = %u bytes\n"
      "    Chunk offset = %u bytes (relative)\n"
      "    Seq. offset  = %u bytes (absolute)\n",
      size, offset, base);
}

const std::string kLogStart =
    "song.rseq:\n  State reset successfully\n  Attempting to read RSEQ chunk...\n";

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

// The output cannot be renamed into place (a folder holds its name) or not
// written (the file size limit): reported after decoding, the temporary
// removed, whatever stood at the target left alone.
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
  EXPECT_EQ(run.standardOutput, expectedOutput);
  EXPECT_EQ(decodingLog(log()), decodingLines + "  Can't write target\n");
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

TEST_F(ContainerTest, BadHeaders) {
  const Bytes valid = buildRseq(kEndOnly);
  auto with = [&](size_t at, const Bytes& bytes) {
    Bytes out = valid;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  struct Case {
    std::string name;
    Bytes file;
    uint32_t id, magic, size, headerSize, blocks;
  };
  const std::vector<Case> cases = {
      {"other identifier", with(0, {'R', 'I', 'F', 'F'}), 0x46464952, 0xFEFF0100, 32, 16, 1},
      {"magic FE FF 01 01", with(4, {0xFE, 0xFF, 0x01, 0x01}), 0x51455352, 0xFEFF0101, 32, 16, 1},
      {"magic swapped", with(4, {0xFF, 0xFE, 0x00, 0x01}), 0x51455352, 0xFFFE0001, 32, 16, 1},
      {"empty file", {}, 0, 0, 0, 0, 0},
      {"11 bytes", Bytes(valid.begin(), valid.begin() + 11), 0x51455352, 0xFEFF0100, 0, 0, 0},
      {"15 bytes", Bytes(valid.begin(), valid.begin() + 15), 0x51455352, 0xFEFF0100, 32, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("song.mid", {'k', 'e', 'e', 'p'});
    const Conversion conversion = convert(c.file);
    EXPECT_EQ(conversion.run.exitStatus, 2);
    EXPECT_EQ(conversion.run.standardOutput, "song.rseq:\nInvalid RSEQ file (bad RSEQ chunk)\n");
    EXPECT_EQ(conversion.log, kLogStart + headerLog("  Bad RSEQ chunk\n", c.id, c.magic, c.size,
                                                    c.headerSize, c.blocks));
    EXPECT_EQ(readFile("song.mid"), (Bytes{'k', 'e', 'e', 'p'}));
  }
}

// A LABL block whose records follow its offset table, in `labels` order.
Bytes lablBlock(const std::vector<LabelRecord>& labels) {
  Bytes records;
  ByteWriter table;
  for (const LabelRecord& label : labels) {
    table.be32(4 + 4 * static_cast<uint32_t>(labels.size()) +
               static_cast<uint32_t>(records.size()));
    const Bytes record = labelRecord(label.key, label.name);
    records.insert(records.end(), record.begin(), record.end());
  }
  return ByteWriter()
      .tag("LABL")
      .be32(12 + table.size() + static_cast<uint32_t>(records.size()))
      .be32(static_cast<uint32_t>(labels.size()))
      .raw(table.bytes())
      .raw(records)
      .bytes();
}

TEST_F(ContainerTest, FilesWithoutData) {
  struct Case {
    std::string name;
    Bytes file;
    std::string blockLines;
    uint32_t found;
  };
  const std::vector<Case> cases = {
      {"no block", ByteWriter().header(0).raw(dataBlock(kEndOnly)).bytes(), "", 0},
      {"other block", ByteWriter().header(1).tag("JUNK").be32(12).be32(0).bytes(), "", 0},
      {"labels only", ByteWriter().header(1).raw(lablBlock({{0, "x"}})).bytes(),
       "  Have LABL chunk\n  Read 1 labels\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion conversion = convert(c.file);
    EXPECT_EQ(conversion.run.exitStatus, 2);
    EXPECT_EQ(conversion.run.standardOutput, "song.rseq:\nNot enough data to decode with\n");
    const uint16_t blocks = static_cast<uint16_t>(c.file[14] << 8 | c.file[15]);
    EXPECT_EQ(conversion.log,
              kLogStart + headerLog("  RSEQ chunk OK\n", 0x51455352, 0xFEFF0100, 0, 16, blocks) +
                  c.blockLines +
                  format("  Insufficient data (exit code 0x%02X, needed 0x01)\n", c.found));
    EXPECT_FALSE(exists("song.mid"));
  }
}

// The block walk; every file here converts. `blockLines` is the log between
// the header lines and "  Writing to", `markers` the marker texts of track 0.
TEST_F(ContainerTest, BlockWalk) {
  const Bytes kSecondData = {0xC1, 0x02, 0xFF};
  Bytes beyondCount = buildRseq(kEndOnly, {{0, "Here"}});
  beyondCount[15] = 1;  // the LABL block is not counted

  struct Case {
    std::string name;
    Bytes file;
    std::string blockLines;
    uint32_t sequenceBase;
    std::vector<std::string> markers;
    uint32_t endAt = 0;  // stream offset of the 0xFF
  };
  const std::vector<Case> cases = {
      {"header size 32",
       ByteWriter().header(1, 32).raw(Bytes(16, 0xEE)).raw(dataBlock(kEndOnly)).bytes(),
       dataLog(13, 12, 44),
       44,
       {}},
      // Block 1 starts at 12 inside the header (identifier 00 0C 00 02, size 8).
      {"header size 12",
       ByteWriter().header(2, 12).be32(8).raw(dataBlock(kEndOnly)).bytes(),
       dataLog(13, 12, 32),
       32,
       {}},
      {"other block between DATA and LABL",
       ByteWriter()
           .header(3)
           .raw(dataBlock(kEndOnly))
           .tag("JUNK")
           .be32(10)
           .raw(Bytes{1, 2})
           .raw(lablBlock({{0, "Here"}}))
           .bytes(),
       dataLog(13, 12, 28) + "  Have LABL chunk\n  Read 1 labels\n",
       28,
       {"Here"}},
      // Label keys count from the command stream in force.
      {"two DATA blocks, the second counts",
       ByteWriter()
           .header(3)
           .raw(dataBlock({0xC1, 0x01, 0xFF}))
           .raw(dataBlock(kSecondData))
           .raw(lablBlock({{2, "second"}}))
           .bytes(),
       dataLog(15, 12, 28) + dataLog(15, 12, 43) + "  Have LABL chunk\n  Read 1 labels\n",
       43,
       {"second"},
       2},
      {"blocks beyond the count", beyondCount, dataLog(16, 12, 28), 28, {}},
      // A LABL block of size 0 is met again where it stood; it is not read
      // again, so its bad record warns only once.
      {"LABL of size 0",
       ByteWriter()
           .header(3)
           .raw(dataBlock(kEndOnly))
           .tag("LABL")
           .be32(0)
           .be32(2)
           .be32(12)
           .be32(0x1000)
           .raw(labelRecord(0, "Here"))
           .bytes(),
       dataLog(13, 12, 28) +
           "  Have LABL chunk\n  WARNING: Label record at 0x1025 runs past the end of the file\n"
           "  Read 2 labels\n  Have LABL chunk\n  Read 2 labels\n",
       28,
       {"Here"}},
      // Heads that run past the end of the file end the walk; the DATA block
      // read before still converts.
      {"no room for a block head",
       ByteWriter().header(2).raw(dataBlock(kEndOnly)).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"identifier cut",
       ByteWriter().header(2).raw(dataBlock(kEndOnly)).raw(std::string("JUN")).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"LABL count cut",
       ByteWriter()
           .header(2)
           .raw(dataBlock(kEndOnly))
           .tag("LABL")
           .be32(12)
           .raw(Bytes{0, 0})
           .bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"other block needs no count",
       ByteWriter().header(3).raw(dataBlock(kEndOnly)).tag("JUNK").be32(8).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x25 runs past the end of the file\n",
       28,
       {}},
      {"huge block size",
       ByteWriter().header(2).tag("DATA").be32(0x7FFFFFFF).be32(12).raw(kEndOnly).bytes(),
       dataLog(0x7FFFFFFF, 12, 28) +
           "  WARNING: Block at 0x8000000F runs past the end of the file\n",
       28,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion conversion = convert(c.file);
    EXPECT_EQ(conversion.run.exitStatus, 0);
    EXPECT_EQ(conversion.run.standardOutput, "song.rseq:\n  Track 00 OK\n");
    const uint16_t headerSize = static_cast<uint16_t>(c.file[12] << 8 | c.file[13]);
    const uint16_t blocks = static_cast<uint16_t>(c.file[14] << 8 | c.file[15]);
    const uint32_t fileSize =
        static_cast<uint32_t>(c.file[8] << 24 | c.file[9] << 16 | c.file[10] << 8 | c.file[11]);
    EXPECT_EQ(conversion.log, kLogStart +
                                  headerLog("  RSEQ chunk OK\n", 0x51455352, 0xFEFF0100, fileSize,
                                            headerSize, blocks) +
                                  c.blockLines + "  Writing to song.mid\n  Begin decoding...\n" +
                                  format("  Trk 00 started from 0x%X...\n", c.sequenceBase) +
                                  format("  Trk 00 End at 0x%X.\n", c.endAt) + "  Trk 00 OK\n");
    ASSERT_EQ(conversion.parsed.tracks.size(), 1u);
    EXPECT_EQ(markerTexts(conversion.parsed.tracks[0]), c.markers);
  }
}

// How label records are read: the names that reach the markers of a track
// that passes every key, and the log lines of the LABL blocks.
TEST_F(ContainerTest, LabelTables) {
  // Commands at the stream offsets 0, 2 and 4.
  const Bytes stream = {0xC1, 0x01, 0xC1, 0x02, 0xFF};
  const Bytes data = dataBlock(stream);  // 17 bytes at 16

  // Records ahead of a LABL block whose offset table the file cuts short;
  // the entries reach them backwards (mod 2^32) from the count at 69.
  const Bytes tableCut = ByteWriter()
                             .header(3)
                             .raw(data)
                             .tag("JUNK")
                             .be32(28)
                             .raw(labelRecord(0, "r0"))  // at 41
                             .raw(labelRecord(4, "r4"))  // at 51
                             .tag("LABL")                // at 61
                             .be32(100)
                             .be32(5)
                             .be32(41u - 69u)
                             .be32(51u - 69u)
                             .raw(Bytes{0, 0})
                             .bytes();
  // Records that run past the end, from the count at 41: the last 9 bytes
  // hold a record (at 0x4B) whose 5-byte name has only 1 byte; the records at
  // 0x4E and 0x52 start in it and lose their length or their key.
  const Bytes recordsCut = ByteWriter()
                               .header(2)
                               .raw(data)
                               .tag("LABL")  // at 33
                               .be32(100)
                               .be32(5)
                               .be32(24)  // table of 5 entries, then the record "ok" at 65
                               .be32(34)
                               .be32(37)
                               .be32(41)
                               .be32(0x7FFFFFF0)
                               .raw(labelRecord(2, "ok"))
                               .be32(0)
                               .be32(5)
                               .raw(std::string("n"))
                               .bytes();
  // Two table entries naming one record.
  const Bytes sharedRecord = ByteWriter()
                                 .header(2)
                                 .raw(data)
                                 .tag("LABL")
                                 .be32(30)
                                 .be32(2)
                                 .be32(12)
                                 .be32(12)
                                 .raw(labelRecord(2, "once"))
                                 .bytes();

  struct Case {
    std::string name;
    Bytes file;
    std::string labelLines;
    std::vector<std::string> markers;
  };
  const std::vector<Case> cases = {
      {"no labels", buildRseq(stream, {}, true), "  Have LABL chunk\n  Read 0 labels\n", {}},
      {"same key twice: the later record wins",
       buildRseq(stream, {{2, "first"}, {0, "zero"}, {2, "second"}}),
       "  Have LABL chunk\n  Read 3 labels\n",
       {"zero", "second"}},
      {"keys no command stands at",
       buildRseq(stream, {{1, "operand"}, {5, "after"}, {0x10000, "far"}}),
       "  Have LABL chunk\n  Read 3 labels\n",
       {}},
      {"two entries, one record", sharedRecord, "  Have LABL chunk\n  Read 2 labels\n", {"once"}},
      {"second LABL block adds and replaces",
       ByteWriter()
           .header(3)
           .raw(data)
           .raw(lablBlock({{0, "a0"}, {2, "a2"}}))
           .raw(lablBlock({{2, "x"}, {2, "b2"}, {4, "b4"}}))
           .bytes(),
       "  Have LABL chunk\n  Read 2 labels\n  Have LABL chunk\n  Read 3 labels\n",
       {"a0", "b2", "b4"}},
      {"offset table cut",
       tableCut,
       "  Have LABL chunk\n  WARNING: Label table runs past the end of the file\n  Read 5 labels\n",
       {"r0", "r4"}},
      {"records cut",
       recordsCut,
       "  Have LABL chunk\n"
       "  WARNING: Label record at 0x4B runs past the end of the file\n"
       "  WARNING: Label record at 0x4E runs past the end of the file\n"
       "  WARNING: Label record at 0x52 runs past the end of the file\n"
       "  WARNING: Label record at 0x80000019 runs past the end of the file\n"
       "  Read 5 labels\n",
       {"ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion conversion = convert(c.file);
    EXPECT_EQ(conversion.run.exitStatus, 0);
    const size_t dataEnd = conversion.log.find("(absolute)\n");
    const size_t writing = conversion.log.find("  Writing to");
    ASSERT_NE(dataEnd, std::string::npos);
    ASSERT_NE(writing, std::string::npos);
    EXPECT_EQ(conversion.log.substr(dataEnd + 11, writing - dataEnd - 11), c.labelLines);
    ASSERT_EQ(conversion.parsed.tracks.size(), 1u);
    EXPECT_EQ(markerTexts(conversion.parsed.tracks[0]), c.markers);
  }
}

}  // namespace
}  // namespace tonvert::testing
