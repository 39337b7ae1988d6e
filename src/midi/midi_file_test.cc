#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/event_writer.h"
#include "support/conversion_check.h"

namespace tonvert {
namespace {

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Format 1 and division 96 (0x60) are fixed here; only the chunk count varies, high byte first.
std::vector<uint8_t> header(uint16_t chunks) {
  return bytesOf({0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, chunks >> 8, chunks & 0xFF, 0, 0x60});
}

// The casts to int are needed because `n` is unsigned and a braced list of int rejects narrowing.
// A 300-byte body gets the length bytes 00 00 01 2C.
std::vector<uint8_t> chunk(std::span<const uint8_t> body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> out = bytesOf(
      {0x4D, 0x54, 0x72, 0x6B, static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
       static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
  append(out, body);
  return out;
}

// A body that tells its slot apart from every other: `size` bytes from `slot`.
std::vector<uint8_t> bodyFor(int slot, size_t size) {
  std::vector<uint8_t> body(size);
  // The cast keeps the low byte, so long bodies wrap: slot 3 starts at 48, reaches 255 at i = 207
  // and goes on from 0.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(slot * 16 + i);
  return body;
}

std::vector<uint8_t> contentOf(const ByteBuffer& buffer) { return {buffer.begin(), buffer.end()}; }

void setBody(TrackState& track, const std::vector<uint8_t>& body) {
  track.eventBytes.clear();
  track.eventBytes.append(body.data(), body.size());
}

// Assembly goes by a slot's position and never reads `index`; the event writers do, as the low
// four bits of the note status byte.
std::array<TrackState, 16> makeSlots() {
  std::array<TrackState, 16> slots;
  for (uint8_t i = 0; i < 16; ++i) slots[i].index = i;
  return slots;
}

std::vector<uint8_t> fileOf(const std::array<TrackState, 16>& slots) {
  return testing::assembleMidiFile(slots);
}

// The slots of a case must be distinct and the sizes above zero, since the expected chunk count is
// simply the length of `filled`.
struct FileCase {
  const char* name;
  std::vector<std::pair<int, size_t>> filled;  // slot and body size
};

TEST(MidiFileTest, HeaderThenOneChunkPerFilledSlotInSlotOrder) {
  std::vector<std::pair<int, size_t>> all;
  // Filled from slot 15 down, with a different size for each, so that chunks in filling order
  // would not match the expected file.
  for (int slot = 15; slot >= 0; --slot) all.push_back({slot, 3 + slot});
  const std::vector<FileCase> cases = {
      {"no tracks", {}},
      {"slot 0 alone", {{0, 4}}},
      {"slot 9 alone", {{9, 4}}},
      {"slots 0, 2 and 5", {{5, 7}, {0, 4}, {2, 1}}},
      {"300-byte body", {{3, 300}}},
      {"slot 15 and slot 1", {{15, 2}, {1, 2}}},
      {"all 16 slots", all},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<TrackState, 16> slots = makeSlots();
    for (const auto& [slot, size] : c.filled) setBody(slots[slot], bodyFor(slot, size));
    std::vector<uint8_t> expected = header(static_cast<uint16_t>(c.filled.size()));
    // Walks the slots rather than `c.filled`, which puts the expected chunks in ascending slot
    // order however the case lists them.
    for (const TrackState& t : slots) {
      if (!t.eventBytes.empty()) append(expected, chunk(t.eventBytes));
    }
    // Copies taken before assembly, to show afterwards that it left every body as it was.
    std::vector<std::vector<uint8_t>> before;
    for (const TrackState& t : slots) before.push_back(contentOf(t.eventBytes));
    EXPECT_EQ(fileOf(slots), expected);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(contentOf(slots[i].eventBytes), before[i]) << i;
  }
}

// Keeps what the file is written as: each put's offset and pieces (their
// bytes copied, and where they lay), then the committed size.
class PieceOutput : public Output {
 public:
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override {
    offsets.push_back(offset);
    for (std::span<const uint8_t> piece : pieces) {
      bytes.emplace_back(piece.begin(), piece.end());
      places.push_back(piece.data());
    }
    return true;
  }
  Outcome commit(uint64_t size) override {
    committed = size;
    return Outcome::kDone;
  }
  std::vector<uint64_t> offsets;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<const uint8_t*> places;
  uint64_t committed = 0;
};

// The file goes out in one put from its start: the header, then per filled
// slot its chunk head and its very buffer, not a copy; then it is committed
// at its size.
TEST(MidiFileTest, PiecesReferToTheTrackBuffers) {
  std::array<TrackState, 16> slots = makeSlots();
  setBody(slots[2], bodyFor(2, 5));
  setBody(slots[11], bodyFor(11, 300));
  PieceOutput output;
  ASSERT_EQ(writeMidiFile(slots, output), Outcome::kDone);

  EXPECT_EQ(output.offsets, std::vector<uint64_t>{0});
  ASSERT_EQ(output.bytes.size(), 5u);
  EXPECT_EQ(output.bytes[0], header(2));
  uint64_t size = 14;
  for (const auto& [piece, slot] : {std::pair{1, 2}, std::pair{3, 11}}) {
    SCOPED_TRACE(slot);
    const ByteBuffer& body = slots[slot].eventBytes;
    std::vector<uint8_t> head = chunk(body);
    head.resize(8);
    EXPECT_EQ(output.bytes[piece], head);
    EXPECT_EQ(output.places[piece + 1], body.data());
    EXPECT_EQ(output.bytes[piece + 1].size(), body.size());
    size += 8 + body.size();
  }
  EXPECT_EQ(output.committed, size);
  EXPECT_EQ(midiFileSize(slots), size);
}

TEST(MidiFileTest, SlotsZeroTwoAndFiveByteForByte) {
  std::array<TrackState, 16> slots = makeSlots();
  setBody(slots[0], bytesOf({0x00, 0xFF, 0x2F, 0x00}));
  // Twelve bytes, hence the length 0x0C below: a note-on, its release 16 ticks later as a note-on
  // of velocity 0, and End of Track.
  setBody(slots[2],
          bytesOf({0x00, 0x92, 0x3C, 0x64, 0x10, 0x92, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  setBody(slots[5], bytesOf({0x05, 0xFF, 0x2F, 0x00}));
  const std::vector<uint8_t> out = fileOf(slots);
  EXPECT_EQ(out, bytesOf({0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03,
                          0x00, 0x60,
                          // slot 0
                          0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00,
                          // slot 2
                          0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x92, 0x3C, 0x64,
                          0x10, 0x92, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00,
                          // slot 5
                          0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x04, 0x05, 0xFF, 0x2F, 0x00}));
}

TEST(MidiFileTest, SingleTrackHeader) {
  std::array<TrackState, 16> slots = makeSlots();
  setBody(slots[7], bytesOf({0x00, 0xFF, 0x2F, 0x00}));
  const std::vector<uint8_t> out = fileOf(slots);
  ASSERT_GE(out.size(), 14u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 14),
            bytesOf({0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00,
                     0x60}));
}

TEST(MidiFileTest, ChunkLengthIsBigEndian) {
  // 255 is the largest length that fits one byte, 300 needs a second and 0x012345 (74565) a third,
  // with a different value in each place so that swapped bytes show.
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> cases = {
      {1, bytesOf({0, 0, 0, 1})},
      {255, bytesOf({0, 0, 0, 0xFF})},
      {300, bytesOf({0, 0, 1, 0x2C})},
      {0x012345, bytesOf({0, 0x01, 0x23, 0x45})},
  };
  for (const auto& [size, length] : cases) {
    SCOPED_TRACE(size);
    std::array<TrackState, 16> slots = makeSlots();
    setBody(slots[3], bodyFor(3, size));
    const std::vector<uint8_t> out = fileOf(slots);
    // Must hold before the iterators at offsets 14 and 22 are formed.
    ASSERT_EQ(out.size(), 14 + 8 + size);
    std::vector<uint8_t> head = bytesOf({0x4D, 0x54, 0x72, 0x6B});
    append(head, length);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 14, out.begin() + 22), head);
    EXPECT_TRUE(std::equal(out.begin() + 22, out.end(), slots[3].eventBytes.begin()));
  }
}

TEST(MidiFileTest, NoTracksGivesTheHeaderAlone) {
  // The slots exist but their buffers are empty, so none counts as a track and the chunk count is
  // 0.
  std::array<TrackState, 16> slots = makeSlots();
  const std::vector<uint8_t> out = fileOf(slots);
  EXPECT_EQ(out, bytesOf({0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x60}));
}

TEST(MidiFileTest, TracksBuiltByTheWriters) {
  std::array<TrackState, 16> slots = makeSlots();
  TrackState& track = slots[3];
  // 120 beats a minute is 60,000,000 / 120 = 500,000 microseconds per quarter note, the bytes 07
  // A1 20 below.
  writeTempo(track, 120);
  writeNoteOn(track, 60, 100, 96);
  // The wait ends exactly on the note's last tick, which counts as due, so the release is written
  // here with delta 0x60. No time is then pending, and End of Track gets delta 0.
  advanceTime(track, 96);
  finishTrack(track);
  const std::vector<uint8_t> out = fileOf(slots);
  std::vector<uint8_t> expected = header(1);
  append(expected, chunk(bytesOf({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
                                  0x00, 0x93, 0x3C, 0x64,                    // note-on
                                  0x60, 0x93, 0x3C, 0x00,                    // release
                                  0x00, 0xFF, 0x2F, 0x00})));                // end of track
  EXPECT_EQ(out, expected);
}

// A regular file in memory: bytes put anywhere and read back, cut at the
// commit; `failAt` makes the put of that number (0 the first) fail.
class FileInMemory : public Output {
 public:
  explicit FileInMemory(uint64_t streamsFrom) : streamsFrom_(streamsFrom) {}
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override {
    if (puts++ == failAt) return false;
    for (std::span<const uint8_t> piece : pieces) {
      if (bytes.size() < offset + piece.size()) bytes.resize(offset + piece.size());
      std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
      offset += piece.size();
    }
    return true;
  }
  uint64_t streamsFrom() const override { return streamsFrom_; }
  bool get(uint64_t offset, std::span<uint8_t> out) override {
    if (offset + out.size() > bytes.size()) return false;
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    ++gets;
    return true;
  }
  Outcome commit(uint64_t size) override {
    bytes.resize(size);
    ++commits;
    return Outcome::kDone;
  }
  std::vector<uint8_t> bytes;
  int puts = 0;
  int gets = 0;
  int commits = 0;
  int failAt = -1;

 private:
  uint64_t streamsFrom_;
};

// Tracks put as they end, in any order and with slots that start again,
// make the file assembled whole: each slot's last track, in slot order.
// A streamed track's storage is given back past the size tracks stream from.
TEST(MidiFileWriterTest, TracksPutAsTheyEndMakeTheWholeFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, size_t>> ends;  // slot and body size, in the order they end
    bool inOrder;                              // each chunk put at its place
  };
  const std::vector<Case> cases = {
      {"in slot order", {{0, 40}, {1, 3}, {4, 300}, {15, 20}}, true},
      {"a later slot first", {{0, 40}, {3, 300}, {2, 30}, {1, 5}}, false},
      {"a slot starting again", {{0, 40}, {2, 300}, {1, 30}, {2, 50}}, false},
      {"the last slot again, shorter", {{0, 40}, {1, 300}, {1, 10}}, false},
      {"slot 0 again after all", {{0, 300}, {1, 40}, {5, 30}, {0, 20}}, false},
  };
  // Every track streamed, the larger ones only, none.
  for (const uint64_t from : {uint64_t{0}, uint64_t{25}, UINT64_MAX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(from));
      std::array<TrackState, 16> slots = makeSlots();
      FileInMemory file(from);
      MidiFileWriter writer(file);
      for (const auto& [slot, size] : c.ends) {
        setBody(slots[slot], bodyFor(slot + static_cast<int>(size), size));
        writer.trackEnded(slots[slot]);
        const bool streamed = size >= from;
        EXPECT_EQ(slots[slot].eventBytes.empty(), streamed);
        if (streamed) {
          EXPECT_LE(slots[slot].eventBytes.capacity(), from);
        }
      }
      std::array<TrackState, 16> whole = makeSlots();
      for (const auto& [slot, size] : c.ends) {
        setBody(whole[slot], bodyFor(slot + static_cast<int>(size), size));
      }
      ASSERT_EQ(writer.finish(slots), Outcome::kDone);
      EXPECT_EQ(file.bytes, fileOf(whole));
      EXPECT_EQ(file.commits, 1);
      // In order, each streamed chunk is put once, the rest in one put.
      if (c.inOrder || from == UINT64_MAX) {
        EXPECT_EQ(file.gets, 0);
      } else if (from == 0) {
        EXPECT_GT(file.gets, 0);
      }
      if (c.inOrder && from == 0) {
        EXPECT_EQ(file.puts, static_cast<int>(c.ends.size()) + 1);
      }
    }
  }
}

// A put that fails fails the file: nothing is put after it, nor committed.
// Slots 2 and 1 end out of order: three puts as the tracks end, two to move
// them aside, two to their places, then the header's (-1: none fails).
TEST(MidiFileWriterTest, AFailedPutEndsTheFile) {
  for (const int failAt : {0, 1, 2, 3, 5, 7, -1}) {
    SCOPED_TRACE(failAt);
    std::array<TrackState, 16> slots = makeSlots();
    FileInMemory file(0);
    file.failAt = failAt;
    MidiFileWriter writer(file);
    for (const int slot : {0, 2, 1}) {
      setBody(slots[slot], bodyFor(slot, 10));
      writer.trackEnded(slots[slot]);
    }
    const bool fails = failAt >= 0;
    EXPECT_EQ(writer.finish(slots), fails ? Outcome::kCannotWrite : Outcome::kDone);
    EXPECT_EQ(file.puts, fails ? failAt + 1 : 8);
    EXPECT_EQ(file.commits, fails ? 0 : 1);
  }
}

}  // namespace
}  // namespace tonvert
