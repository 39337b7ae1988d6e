// The RSEQ container: header test, block walk, label table and truncated
// input, through the core entry.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/conversion.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

using ContainerTest = ::testing::Test;

const Bytes kEndOnly = {0xFF};

const std::string kLogStart = "  State reset successfully\n  Attempting to read RSEQ chunk...\n";

TEST_F(ContainerTest, BadHeaders) {
  const Bytes valid = buildRseq(kEndOnly);
  struct Case {
    std::string name;
    Bytes file;
    uint32_t id, magic, size, headerSize, blocks;
  };
  const std::vector<Case> cases = {
      {"other identifier", withField(valid, 0, 0x52494646), 0x46464952, 0xFEFF0100, 32, 16, 1},
      {"magic FE FF 01 01", withField(valid, 4, 0xFEFF0101), 0x51455352, 0xFEFF0101, 32, 16, 1},
      {"magic swapped", withField(valid, 4, 0xFFFE0001), 0x51455352, 0xFFFE0001, 32, 16, 1},
      {"empty file", {}, 0, 0, 0, 0, 0},
      {"11 bytes", Bytes(valid.begin(), valid.begin() + 11), 0x51455352, 0xFEFF0100, 0, 0, 0},
      {"15 bytes", Bytes(valid.begin(), valid.begin() + 15), 0x51455352, 0xFEFF0100, 32, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion = convertInProcess(c.file);
    EXPECT_FALSE(conversion.complete);
    EXPECT_EQ(conversion.output, "Invalid RSEQ file (bad RSEQ chunk)\n");
    EXPECT_EQ(conversion.log, kLogStart + headerLog("  Bad RSEQ chunk\n", c.id, c.magic, c.size,
                                                    c.headerSize, c.blocks));
    EXPECT_FALSE(conversion.converted);
    EXPECT_TRUE(conversion.midi.empty());
  }
}

TEST_F(ContainerTest, FilesWithoutData) {
  struct Case {
    std::string name;
    Bytes file;
    std::string blockLines;
    uint32_t found;
  };
  const std::vector<Case> cases = {
      {"no block", FileBuilder().header(0).raw(dataBlock(kEndOnly, 12, false)).bytes(), "", 0},
      {"other block", FileBuilder().header(1).tag("JUNK").be32(12).be32(0).bytes(), "", 0},
      {"labels only", FileBuilder().header(1).raw(lablBlock({{0, "x"}}, false)).bytes(),
       "  Have LABL chunk\n  Read 1 labels\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion = convertInProcess(c.file);
    EXPECT_FALSE(conversion.complete);
    EXPECT_EQ(conversion.output, "Not enough data to decode with\n");
    const uint16_t blocks = static_cast<uint16_t>(c.file[14] << 8 | c.file[15]);
    EXPECT_EQ(conversion.log,
              kLogStart + headerLog("  RSEQ chunk OK\n", 0x51455352, 0xFEFF0100, 0, 16, blocks) +
                  c.blockLines +
                  format("  Insufficient data (exit code 0x%02X, needed 0x01)\n", c.found));
    EXPECT_FALSE(conversion.converted);
    EXPECT_TRUE(conversion.midi.empty());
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
       FileBuilder().header(1, 32).raw(Bytes(16, 0xEE)).raw(dataBlock(kEndOnly, 12, false)).bytes(),
       dataLog(13, 12, 44),
       44,
       {}},
      // Block 1 starts at 12 inside the header (identifier 00 0C 00 02, size 8).
      {"header size 12",
       FileBuilder().header(2, 12).be32(8).raw(dataBlock(kEndOnly, 12, false)).bytes(),
       dataLog(13, 12, 32),
       32,
       {}},
      {"other block between DATA and LABL",
       FileBuilder()
           .header(3)
           .raw(dataBlock(kEndOnly, 12, false))
           .tag("JUNK")
           .be32(10)
           .raw(Bytes{1, 2})
           .raw(lablBlock({{0, "Here"}}, false))
           .bytes(),
       dataLog(13, 12, 28) + "  Have LABL chunk\n  Read 1 labels\n",
       28,
       {"Here"}},
      // Label keys count from the command stream in force.
      {"two DATA blocks, the second counts",
       FileBuilder()
           .header(3)
           .raw(dataBlock({0xC1, 0x01, 0xFF}, 12, false))
           .raw(dataBlock(kSecondData, 12, false))
           .raw(lablBlock({{2, "second"}}, false))
           .bytes(),
       dataLog(15, 12, 28) + dataLog(15, 12, 43) + "  Have LABL chunk\n  Read 1 labels\n",
       43,
       {"second"},
       2},
      {"blocks beyond the count", beyondCount, dataLog(16, 12, 28), 28, {}},
      // A LABL block of size 0 is met again where it stood; it is not read
      // again, so its bad record warns only once.
      {"LABL of size 0",
       FileBuilder()
           .header(3)
           .raw(dataBlock(kEndOnly, 12, false))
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
       FileBuilder().header(2).raw(dataBlock(kEndOnly, 12, false)).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"identifier cut",
       FileBuilder().header(2).raw(dataBlock(kEndOnly, 12, false)).raw(std::string("JUN")).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"LABL count cut",
       FileBuilder()
           .header(2)
           .raw(dataBlock(kEndOnly, 12, false))
           .tag("LABL")
           .be32(12)
           .raw(Bytes{0, 0})
           .bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x1D runs past the end of the file\n",
       28,
       {}},
      {"other block needs no count",
       FileBuilder().header(3).raw(dataBlock(kEndOnly, 12, false)).tag("JUNK").be32(8).bytes(),
       dataLog(13, 12, 28) + "  WARNING: Block at 0x25 runs past the end of the file\n",
       28,
       {}},
      {"huge block size",
       FileBuilder().header(2).tag("DATA").be32(0x7FFFFFFF).be32(12).raw(kEndOnly).bytes(),
       dataLog(0x7FFFFFFF, 12, 28) +
           "  WARNING: Block at 0x8000000F runs past the end of the file\n",
       28,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion = convertInProcess(c.file);
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(conversion.output, "  Track 00 OK\n");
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
  const Bytes data = dataBlock(stream, 12, false);  // 17 bytes at 16

  // Records ahead of a LABL block whose offset table the file cuts short;
  // the entries reach them backwards (mod 2^32) from the count at 69.
  const Bytes tableCut = FileBuilder()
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
  const Bytes recordsCut = FileBuilder()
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
  const Bytes sharedRecord = FileBuilder()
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
       FileBuilder()
           .header(3)
           .raw(data)
           .raw(lablBlock({{0, "a0"}, {2, "a2"}}, false))
           .raw(lablBlock({{2, "x"}, {2, "b2"}, {4, "b4"}}, false))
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
    const CoreRun conversion = convertInProcess(c.file);
    EXPECT_TRUE(conversion.complete);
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
