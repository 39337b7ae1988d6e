/*
 * Checks the event writers byte by byte: a test builds a TrackState, calls a writer and compares
 * the hex text of `eventBytes` with a literal worked out by hand. Tables of cases drive most of
 * it, and writerCases feeds one list of writers to the tests of the delta rule, of untouched
 * fields and of over-long deltas. A case gets a fresh track, because a writer leaves bytes and the
 * bend range flag behind that would change what the next one writes.
 */
#include "midi/event_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace tonvert {
namespace {

using testing::hex;

// Joins with single spaces, as the hex text does, and gives an empty string for a count of 0,
// which callers must handle before adding a separator.
std::string repeat(const std::string& pattern, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (!text.empty()) text += ' ';
    text += pattern;
  }
  return text;
}

// Reads the variable-length quantity at `pos` and moves `pos` past it.
// Throws past the end, so that a short body fails the test.
uint8_t byteAt(std::span<const uint8_t> bytes, size_t pos) {
  if (pos >= bytes.size()) throw std::out_of_range("read past the end of the bytes");
  return bytes[pos];
}

// The inverse of putVarLen: each byte adds seven low bits until one has bit 7 clear, so 81 48
// gives (1 << 7) | 0x48 = 200. A quantity cut short ends in byteAt's exception instead of an
// endless loop.
uint32_t readVarLen(std::span<const uint8_t> bytes, size_t& pos) {
  uint32_t value = 0;
  uint8_t byte = 0;
  do {
    byte = byteAt(bytes, pos++);
    value = (value << 7) | (byte & 0x7F);
  } while (byte & 0x80);
  return value;
}

// The empty Text event that carries 0x0FFFFFFF ticks of an over-long delta.
const std::string kFiller = "FF FF FF 7F FF 01 00";

// Sets only these two fields; the tests rely on a new TrackState having no bytes, no held notes
// and no bend range selected.
TrackState makeTrack(uint8_t index, uint32_t pendingDelta = 0) {
  TrackState track;
  track.index = index;
  track.pendingDelta = pendingDelta;
  return track;
}

// --- putVarLen -------------------------------------------------------------

struct VarLenCase {
  uint32_t value;
  const char* bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VarLenCase; a failure then shows the value and its bytes.
void PrintTo(const VarLenCase& c, std::ostream* out) { *out << c.value << " as " << c.bytes; }

class VarLenTest : public ::testing::TestWithParam<VarLenCase> {};

TEST_P(VarLenTest, PutsQuantityMostSignificantGroupFirst) {
  const VarLenCase& c = GetParam();
  // Room for the longest quantity and a guard byte: only the quantity's own
  // bytes are written.
  std::vector<uint8_t> out(6, 0xAA);
  const size_t size = putVarLen(c.value, out.data());
  // Fatal on failure, because first(size) is undefined once size exceeds the vector's length.
  ASSERT_LE(size, 5u);
  EXPECT_EQ(hex(std::span<const uint8_t>(out).first(size)), c.bytes);
  for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

// The values sit on both sides of each step in length: 127 and 128, 16383 and 16384, 2097151 and
// 2097152, 0x0FFFFFFF and 0x10000000. The largest value leaves only four bits for the first of its
// five groups, hence 8F.
INSTANTIATE_TEST_SUITE_P(
    Quantities, VarLenTest,
    ::testing::Values(VarLenCase{0, "00"}, VarLenCase{127, "7F"}, VarLenCase{128, "81 00"},
                      VarLenCase{200, "81 48"}, VarLenCase{16383, "FF 7F"},
                      VarLenCase{16384, "81 80 00"}, VarLenCase{2097151, "FF FF 7F"},
                      VarLenCase{2097152, "81 80 80 00"}, VarLenCase{0x0FFFFFFF, "FF FF FF 7F"},
                      VarLenCase{0x10000000, "81 80 80 80 00"},
                      VarLenCase{0xFFFFFFFF, "8F FF FF FF 7F"}),
    [](const ::testing::TestParamInfo<VarLenCase>& info) {
      // The value is part of the test name, so it must be unique in the list; the name may hold
      // only letters, digits and underscores.
      return "Of" + std::to_string(info.param.value);
    });

// --- The event rule ----------------------------------------------------------

TEST(EventRuleTest, DeltaThenEventThenPendingDeltaIsZero) {
  TrackState track = makeTrack(3, 200);
  // The delta of 200 takes two bytes, 81 48, so this also shows that the status byte follows a
  // delta of more than one byte.
  writeControlChange(track, 7, 100);
  EXPECT_EQ(hex(track.eventBytes), "81 48 B3 07 64");
  EXPECT_EQ(track.pendingDelta, 0u);
  const size_t before = track.eventBytes.size();
  writeControlChange(track, 10, 64);
  // Only the bytes from `before` on are compared: the second event has delta 00 because the first
  // one used up the 200 ticks, and it repeats its status byte B3.
  EXPECT_EQ(hex(track.eventBytes, before), "00 B3 0A 40");
}

// Every writer on slot 0 and slot 15 with pendingDelta 5: delta byte 05, its own
// status byte, and pendingDelta 0 afterwards.
struct WriterCase {
  const char* name;
  std::function<void(TrackState&)> write;
  const char* slot0;   // bytes after the delta, on slot 0
  const char* slot15;  // bytes after the delta, on slot 15
};

// A row added here is checked by every test that loops over the list. The columns hold what
// follows the first delta, so in rows of several events the later deltas appear as 00. Meta events
// carry no channel, which is why their two columns are equal.
std::vector<WriterCase> writerCases() {
  return {
      {"event", [](TrackState& t) { writeEvent(t, 0xFF, 0x2F, 0x00); }, "FF 2F 00", "FF 2F 00"},
      {"controlChange", [](TrackState& t) { writeControlChange(t, 1, 2); }, "B0 01 02", "BF 01 02"},
      {"programChange", [](TrackState& t) { writeProgramChange(t, 5); }, "C0 05", "CF 05"},
      {"pitchBend", [](TrackState& t) { writePitchBend(t, 0); }, "E0 00 40", "EF 00 40"},
      {"bendRange", [](TrackState& t) { writeBendRange(t, 12); },
       "B0 65 00 00 B0 64 00 00 B0 06 0C", "BF 65 00 00 BF 64 00 00 BF 06 0C"},
      {"nrpn", [](TrackState& t) { writeNrpn(t, 2, 0, 64); }, "B0 63 02 00 B0 62 00 00 B0 06 40",
       "BF 63 02 00 BF 62 00 00 BF 06 40"},
      {"tempo", [](TrackState& t) { writeTempo(t, 120); }, "FF 51 03 07 A1 20",
       "FF 51 03 07 A1 20"},
      {"marker", [](TrackState& t) { writeMarker(t, "ab"); }, "FF 06 02 61 62", "FF 06 02 61 62"},
  };
}

TEST(EventRuleTest, EveryWriterFollowsTheRuleOnSlots0And15) {
  for (const WriterCase& c : writerCases()) {
    for (uint8_t slot : {uint8_t{0}, uint8_t{15}}) {
      SCOPED_TRACE(std::string(c.name) + " on slot " + std::to_string(slot));
      // A new track for each slot: a second writeBendRange on the same one would leave out the
      // selection events that the row expects.
      TrackState track = makeTrack(slot, 5);
      c.write(track);
      // Only the first event carries the 5 ticks; a writer that repeated the delta on a later
      // event would fail here.
      EXPECT_EQ(hex(track.eventBytes), std::string("05 ") + (slot == 0 ? c.slot0 : c.slot15));
      EXPECT_EQ(track.pendingDelta, 0u);
    }
  }
}

TEST(EventRuleTest, WritersTouchOnlyTheirFields) {
  for (const WriterCase& c : writerCases()) {
    SCOPED_TRACE(c.name);
    TrackState track = makeTrack(4, 9);
    // Nonzero, so that a writer which reset the time would be noticed; writing an event takes up
    // the pending delta but never moves the track's clock.
    track.trackTime = 12;
    c.write(track);
    EXPECT_EQ(track.index, 4);
    EXPECT_EQ(track.trackTime, 12u);
    EXPECT_EQ(track.heldNotes.size(), 0u);
  }
}

// --- Status bytes ------------------------------------------------------------

TEST(StatusByteTest, ChannelIsTheLowNibble) {
  for (uint8_t slot = 0; slot < 16; ++slot) {
    // Cast to int, since a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(slot));
    TrackState track = makeTrack(slot);
    writeControlChange(track, 7, 1);
    writeProgramChange(track, 1);
    writePitchBend(track, 0);
    // With delta 0 the events take 4, 3 and 4 bytes, a program change having one data byte. They
    // start at 0, 4 and 7, so the status bytes are at 1, 5 and 8; the fatal check keeps those
    // reads inside the content.
    ASSERT_EQ(track.eventBytes.size(), 4u + 3u + 4u);
    EXPECT_EQ(track.eventBytes.data()[1], 0xB0 | slot);
    EXPECT_EQ(track.eventBytes.data()[5], 0xC0 | slot);
    EXPECT_EQ(track.eventBytes.data()[8], 0xE0 | slot);
  }
}

// --- Bend range and NRPN -------------------------------------------------------

TEST(BendRangeTest, SelectsRpnOnceThenDataEntryOnly) {
  TrackState track = makeTrack(0);
  writeBendRange(track, 12);
  EXPECT_EQ(hex(track.eventBytes), "00 B0 65 00 00 B0 64 00 00 B0 06 0C");
  EXPECT_TRUE(track.bendRangeSelected);
  const size_t before = track.eventBytes.size();
  writeBendRange(track, 2);
  // The parameter is still selected on the track, so the new range needs only controller 6.
  EXPECT_EQ(hex(track.eventBytes, before), "00 B0 06 02");
  EXPECT_TRUE(track.bendRangeSelected);
}

TEST(BendRangeTest, FlagAlreadySetWritesDataEntryOnly) {
  TrackState track = makeTrack(0);
  // Set by hand with no selection in the bytes: writeBendRange goes by the flag alone and does not
  // look at what was written.
  track.bendRangeSelected = true;
  writeBendRange(track, 12);
  EXPECT_EQ(hex(track.eventBytes), "00 B0 06 0C");
}

TEST(BendRangeTest, NrpnBetweenMakesTheNextSelectAgain) {
  TrackState track = makeTrack(0);
  writeBendRange(track, 12);
  size_t before = track.eventBytes.size();
  // Controller 6 sets whichever parameter was selected last. Without a new selection after this
  // call, the next bend range would go to the NRPN.
  writeNrpn(track, 2, 0, 64);
  EXPECT_EQ(hex(track.eventBytes, before), "00 B0 63 02 00 B0 62 00 00 B0 06 40");
  EXPECT_FALSE(track.bendRangeSelected);
  before = track.eventBytes.size();
  writeBendRange(track, 2);
  EXPECT_EQ(hex(track.eventBytes, before), "00 B0 65 00 00 B0 64 00 00 B0 06 02");
  EXPECT_TRUE(track.bendRangeSelected);
}

TEST(NrpnTest, SelectsTheParameterThenSetsItsDataEntry) {
  TrackState track = makeTrack(0);
  writeNrpn(track, 2, 0, 64);
  EXPECT_EQ(hex(track.eventBytes), "00 B0 63 02 00 B0 62 00 00 B0 06 40");
  // The flag was already false here; the test with a bend range before the NRPN is the one that
  // sees it being cleared.
  EXPECT_FALSE(track.bendRangeSelected);
}

// --- Pitch bend ----------------------------------------------------------------

struct BendCase {
  int8_t bend;
  const char* data;
};

// As an int, because an int8_t would be printed as a character.
void PrintTo(const BendCase& c, std::ostream* out) { *out << int{c.bend} << " as " << c.data; }

class PitchBendTest : public ::testing::TestWithParam<BendCase> {};

TEST_P(PitchBendTest, DataBytes) {
  TrackState track = makeTrack(0);
  writePitchBend(track, GetParam().bend);
  EXPECT_EQ(hex(track.eventBytes), std::string("00 E0 ") + GetParam().data);
}

// Low seven bits come first: bend 1 is 8256, or 64 * 128 + 64, giving 40 40, and bend -1 is 8128,
// or 63 * 128 + 64, giving 40 3F. The top value 127 reaches 16320, so its low byte is 40 and not
// 7F.
INSTANTIATE_TEST_SUITE_P(Bends, PitchBendTest,
                         ::testing::Values(BendCase{0, "00 40"}, BendCase{1, "40 40"},
                                           BendCase{-1, "40 3F"}, BendCase{64, "00 60"},
                                           BendCase{-64, "00 20"}, BendCase{127, "40 7F"},
                                           BendCase{-128, "00 00"}),
                         [](const ::testing::TestParamInfo<BendCase>& info) {
                           // Widened to int before abs, so -128 becomes 128; the sign is spelled
                           // out because a test name cannot contain a minus.
                           const int bend = info.param.bend;
                           return (bend < 0 ? "Minus" : "Plus") + std::to_string(std::abs(bend));
                         });

TEST(PitchBendTest, EveryBendGivesSevenBitDataOnTheScale) {
  // The counter is an int, since an int8_t could never exceed 127 and the loop would not end.
  for (int bend = -128; bend <= 127; ++bend) {
    SCOPED_TRACE(bend);
    TrackState track = makeTrack(0);
    writePitchBend(track, static_cast<int8_t>(bend));
    ASSERT_EQ(track.eventBytes.size(), 4u);
    const uint8_t* data = track.eventBytes.data();
    EXPECT_LT(data[2], 0x80);
    EXPECT_LT(data[3], 0x80);
    // The two checks above make this exact: with bit 7 clear in both bytes the groups do not
    // overlap, so the sum of their bits is the 14-bit value.
    EXPECT_EQ(data[2] | (data[3] << 7), 8192 + 64 * bend);
  }
}

// --- Tempo ---------------------------------------------------------------------

struct TempoCase {
  uint32_t tempo;
  const char* data;
};

void PrintTo(const TempoCase& c, std::ostream* out) { *out << c.tempo << " as " << c.data; }

class TempoTest : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoTest, MicrosecondsPerQuarterNote) {
  // Slot 3 shows that the slot number does not get into the status byte of a tempo event, which
  // stays FF.
  TrackState track = makeTrack(3);
  writeTempo(track, GetParam().tempo);
  EXPECT_EQ(hex(track.eventBytes), std::string("00 FF 51 03 ") + GetParam().data);
}

// 120 gives 60000000 / 120 = 500000, or 07 A1 20. 65535 gives 915 after the fraction is dropped,
// or 00 03 93, so leading zero bytes are kept. 4 is the first tempo whose period, 15000000, fits
// three bytes; 3 would need 20000000.
INSTANTIATE_TEST_SUITE_P(Tempos, TempoTest,
                         ::testing::Values(TempoCase{120, "07 A1 20"}, TempoCase{60, "0F 42 40"},
                                           TempoCase{150, "06 1A 80"}, TempoCase{4, "E4 E1 C0"},
                                           TempoCase{65535, "00 03 93"},
                                           // Too slow for three bytes: the slowest tempo.
                                           TempoCase{0, "FF FF FF"}, TempoCase{1, "FF FF FF"},
                                           TempoCase{2, "FF FF FF"}, TempoCase{3, "FF FF FF"}),
                         [](const ::testing::TestParamInfo<TempoCase>& info) {
                           return "Bpm" + std::to_string(info.param.tempo);
                         });

// --- Marker --------------------------------------------------------------------

TEST(MarkerTest, LongTextHasTwoByteLength) {
  std::string text(200, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i);  // bytes 00..C7
  TrackState track = makeTrack(0, 3);
  writeMarker(track, text);
  // One byte of delta, then FF 06 and the two-byte length 81 48, then the text.
  ASSERT_EQ(track.eventBytes.size(), 1u + 4u + 200u);
  EXPECT_EQ(hex(std::span<const uint8_t>(track.eventBytes).first(5)), "03 FF 06 81 48");
  EXPECT_EQ(std::string(track.eventBytes.begin() + 5, track.eventBytes.end()), text);
}

TEST(MarkerTest, EmptyText) {
  TrackState track = makeTrack(0);
  writeMarker(track, "");
  EXPECT_EQ(hex(track.eventBytes), "00 FF 06 00");
}

TEST(MarkerTest, BytesAreCopiedAsTheyAre) {
  TrackState track = makeTrack(0);
  // The explicit length of 4 keeps the leading zero byte, where a plain C string would end. Bytes
  // above 7F pass unchanged, since marker text is not clamped as channel data is.
  writeMarker(track, std::string("\x00\xFF\x80z", 4));
  EXPECT_EQ(hex(track.eventBytes), "00 FF 06 04 00 FF 80 7A");
}

// --- Clamping ------------------------------------------------------------------

struct ClampCase {
  const char* name;
  std::function<void(TrackState&, uint8_t)> write;
  const char* prefix;  // bytes before the written data byte
  const char* suffix;  // bytes after it
};

TEST(ClampTest, DataValuesAbove127AreWrittenAs127) {
  const std::vector<ClampCase> cases = {
      {"controlChange", [](TrackState& t, uint8_t v) { writeControlChange(t, 1, v); }, "00 B0 01",
       ""},
      {"bendRange", [](TrackState& t, uint8_t v) { writeBendRange(t, v); },
       "00 B0 65 00 00 B0 64 00 00 B0 06", ""},
      {"nrpnValue", [](TrackState& t, uint8_t v) { writeNrpn(t, 2, 0, v); },
       "00 B0 63 02 00 B0 62 00 00 B0 06", ""},
  };
  const std::vector<std::pair<uint8_t, const char*>> values = {
      {0, "00"}, {127, "7F"}, {128, "7F"}, {200, "7F"}, {255, "7F"}};
  for (const ClampCase& c : cases) {
    for (const auto& [value, written] : values) {
      SCOPED_TRACE(std::string(c.name) + " value " + std::to_string(value));
      // Has to be new for each value: with the flag left set, writeBendRange would skip the
      // selection events in its prefix.
      TrackState track = makeTrack(0);
      c.write(track, value);
      std::string expected = std::string(c.prefix) + " " + written;
      if (*c.suffix) expected += std::string(" ") + c.suffix;
      EXPECT_EQ(hex(track.eventBytes), expected);
    }
  }
}

TEST(ClampTest, NrpnParameterBytesNeverHaveBit7) {
  TrackState track = makeTrack(0);
  // All three arguments are above 127, and each goes through writeControlChange, which clamps it
  // to 7F.
  writeNrpn(track, 200, 255, 128);
  EXPECT_EQ(hex(track.eventBytes), "00 B0 63 7F 00 B0 62 7F 00 B0 06 7F");
}

// Unlike controller values, a program number wraps: 128 becomes 0 and 200 becomes 72, where a
// clamp would give 127 for both.
TEST(ClampTest, ProgramIsMaskedToLowSevenBits) {
  const std::vector<std::pair<uint8_t, const char*>> cases = {
      {0, "00"}, {127, "7F"}, {128, "00"}, {129, "01"}, {200, "48"}, {255, "7F"}};
  for (const auto& [program, written] : cases) {
    SCOPED_TRACE(static_cast<int>(program));
    TrackState track = makeTrack(0);
    writeProgramChange(track, program);
    EXPECT_EQ(hex(track.eventBytes), std::string("00 C0 ") + written);
  }
}

// --- Long deltas ---------------------------------------------------------------

struct LongDeltaCase {
  uint32_t pendingDelta;
  int fillers;
  // The delta bytes of the event itself, after the fillers.
  const char* rest;
};

TEST(LongDeltaTest, EmptyTextEventsCarryWhatDoesNotFitFourBytes) {
  // A filler is added only while the delta is above 0x0FFFFFFF. So 0x1FFFFFFE, exactly twice that,
  // takes one filler and a full delta, and one tick more takes two fillers and a delta of 1. The
  // largest value, 0xFFFFFFFF, is 16 fillers and 15 ticks.
  const std::vector<LongDeltaCase> cases = {
      {0x0FFFFFFE, 0, "FF FF FF 7E"}, {0x0FFFFFFF, 0, "FF FF FF 7F"},  {0x10000000, 1, "01"},
      {0x1FFFFFFE, 1, "FF FF FF 7F"}, {0x1FFFFFFF, 2, "01"},           {0x30000000, 3, "03"},
      {0x80000000, 8, "08"},          {0xFFFFFFF0, 15, "FF FF FF 7F"}, {0xFFFFFFF1, 16, "01"},
      {0xFFFFFFFF, 16, "0F"},
  };
  for (const LongDeltaCase& c : cases) {
    SCOPED_TRACE(c.pendingDelta);
    TrackState track = makeTrack(2, c.pendingDelta);
    writeControlChange(track, 7, 100);
    std::string expected = repeat(kFiller, c.fillers);
    if (!expected.empty()) expected += ' ';
    expected += c.rest;
    expected += " B2 07 64";
    EXPECT_EQ(hex(track.eventBytes), expected);
    EXPECT_EQ(track.pendingDelta, 0u);
    // A filler is seven bytes, four of delta and three of event, so this is where the real event's
    // delta begins.
    size_t pos = static_cast<size_t>(c.fillers) * 7;
    // Adds the time back up, so no tick is lost or gained in the split; in 64 bits a sum that is
    // too large cannot wrap round to the expected value.
    EXPECT_EQ(uint64_t{0x0FFFFFFF} * c.fillers + readVarLen(track.eventBytes, pos), c.pendingDelta);
  }
}

TEST(LongDeltaTest, EveryWriterGoesThroughTheRule) {
  for (const WriterCase& c : writerCases()) {
    SCOPED_TRACE(c.name);
    TrackState track = makeTrack(0, 0x10000000);
    c.write(track);
    // 0x10000000 is one tick more than a delta can hold: one filler, then delta 01. In writers of
    // several events only the first is split, and the later ones keep delta 00.
    EXPECT_EQ(hex(track.eventBytes), kFiller + " 01 " + c.slot0);
    EXPECT_EQ(track.pendingDelta, 0u);
  }
}

}  // namespace
}  // namespace tonvert
