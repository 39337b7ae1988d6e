/*
 * Checks which bytes a track gets for notes, waits and its end: when releases are written, in what
 * order and with what delta times. Hand cases drive the event writers directly and compare the
 * track body, split by a small parser into delta times and hex, with lists worked out by hand.
 * Randomised and bulk cases send the same calls to the track and to a reference model and compare
 * bytes; the randomised ones also compare clock, pending delta and held count after each
 * operation. The sizes of the bulk cases are chosen from the limits inside the held-note
 * container, so a change to those limits can leave a branch untested without failing anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/event_writer.h"
#include "support/reference_track.h"

namespace tonvert {
namespace {

// Two upper-case digits a byte with single spaces between, the form the expected strings are
// written in; size 0 gives an empty string.
std::string hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// The check on `from` keeps the unsigned subtraction from wrapping. An operation that wrote
// nothing leaves `from` equal to the size, and both sides then compare as empty strings.
std::string hex(std::span<const uint8_t> bytes, size_t from = 0) {
  return from >= bytes.size() ? std::string() : hex(bytes.data() + from, bytes.size() - from);
}

// One event of a track body: its delta time and its bytes as hex.
struct Event {
  // The delta is kept apart from the bytes, so an expected event can be given in ticks without
  // working out its variable-length form.
  uint32_t delta;
  std::string bytes;
  bool operator==(const Event&) const = default;
};

// GoogleTest picks this up when it prints a failed comparison, also for events inside a vector.
// The output has the shape of the initialisers used in the tests.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.delta << ", \"" << e.bytes << "\"}";
}

// Throws past the end, so that a short body fails the test.
uint8_t byteAt(std::span<const uint8_t> bytes, size_t pos) {
  if (pos >= bytes.size()) throw std::out_of_range("read past the end of the bytes");
  return bytes[pos];
}

// Seven bits a byte, most significant group first, with bit 7 set on all but the last: 81 48 gives
// (1 << 7) | 0x48 = 200. `pos` ends just past the quantity, where the caller reads on.
uint32_t readVarLen(std::span<const uint8_t> bytes, size_t& pos) {
  uint32_t value = 0;
  uint8_t byte = 0;
  do {
    byte = byteAt(bytes, pos++);
    value = (value << 7) | (byte & 0x7F);
  } while (byte & 0x80);
  return value;
}

// Splits a track body into its events (channel events and meta events only).
std::vector<Event> parseEvents(std::span<const uint8_t> bytes) {
  // The status byte decides how far to skip. Since each event must bring its own, a body that
  // relied on running status would show a data byte here and fail.
  std::vector<Event> events;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const uint32_t delta = readVarLen(bytes, pos);
    const size_t start = pos;
    const uint8_t status = byteAt(bytes, pos++);
    // A meta event carries its length after the type byte, so FF 01 00 is three bytes with no
    // text.
    if (status == 0xFF) {
      ++pos;  // meta type
      const uint32_t length = readVarLen(bytes, pos);
      pos += length;
    } else if (status >= 0x80 && status < 0xF0) {
      // Program change (0xC0) and channel pressure (0xD0) have one data byte, the other channel
      // events two.
      pos += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    } else {
      // ADD_FAILURE does not leave the function, so the break is what stops the loop; the events
      // read so far are still returned and show up in the comparison.
      ADD_FAILURE() << "no status byte at " << start;
      break;
    }
    // The skips above move `pos` without looking at the size, so this must come before the event's
    // bytes are read for the hex text.
    if (pos > bytes.size()) {
      ADD_FAILURE() << "event at " << start << " runs past the end";
      break;
    }
    events.push_back({delta, hex(bytes.data() + start, pos - start)});
  }
  return events;
}

// Summed in 64 bits because the deltas of a track whose 32-bit clock has wrapped add up to more
// than 2^32.
uint64_t sumOfDeltas(std::span<const uint8_t> bytes) {
  uint64_t sum = 0;
  for (const Event& e : parseEvents(bytes)) sum += e.delta;
  return sum;
}

size_t heldCount(const TrackState& track) { return track.heldNotes.size(); }

// The index becomes the low four bits of the status byte, so the default of 0 gives the plain 90
// and B0 of the hand cases.
TrackState makeTrack(uint8_t index = 0) {
  TrackState track;
  track.index = index;
  return track;
}

// An empty Text event at the largest delta, as `writeDeltaFillers` puts before an event whose
// delta does not fit in four bytes.
const Event kFiller = {0x0FFFFFFF, "FF 01 00"};
// The delta is 0 because a release written just before has already used up the pending time. Tests
// with nothing held at the end expect another delta and spell the event out.
const Event kEndOfTrack = {0, "FF 2F 00"};

// --- Hand cases --------------------------------------------------------------

TEST(NoteTimingTest, ReleaseInsideTheSecondWait) {
  // The note ends at tick 48. The first wait stops at 24 and leaves 24 pending; the second runs to
  // 72, adds 24 more up to the release, which gets 48, and leaves 24 for the controller.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 48);
  advanceTime(track, 24);
  advanceTime(track, 48);
  writeControlChange(track, 7, 100);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{{0, "90 3C 64"}, {48, "90 3C 00"}, {24, "B0 07 64"}}));
  EXPECT_EQ(track.trackTime, 72u);
  EXPECT_EQ(track.pendingDelta, 0u);
  EXPECT_EQ(heldCount(track), 0u);
}

TEST(NoteTimingTest, ShorterLaterNoteIsReleasedFirst) {
  // The ends are ticks 10 and 5, so the note struck second goes first. The deltas are 5 and 10 - 5
  // = 5, and the 10 ticks up to 20 stay pending.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 10);
  writeNoteOn(track, 64, 100, 5);
  advanceTime(track, 20);
  EXPECT_EQ(
      parseEvents(track.eventBytes),
      (std::vector<Event>{{0, "90 3C 64"}, {0, "90 40 64"}, {5, "90 40 00"}, {5, "90 3C 00"}}));
  EXPECT_EQ(track.pendingDelta, 10u);
  EXPECT_EQ(track.trackTime, 20u);
}

TEST(NoteTimingTest, ReleaseAtTheWaitsEndComesBeforeTheNextNoteOn) {
  // A wait includes its last tick. Were the release left for later, it would follow the new
  // note-on of the same key and cut that note off.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 10);
  advanceTime(track, 10);
  writeNoteOn(track, 60, 90, 10);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{{0, "90 3C 64"}, {10, "90 3C 00"}, {0, "90 3C 5A"}}));
  EXPECT_EQ(track.trackTime, 10u);
  EXPECT_EQ(heldCount(track), 1u);
}

TEST(NoteTimingTest, ZeroLengthNoteIsReleasedByAZeroWait) {
  // The note ends at the tick it starts on, yet neither the note-on nor the controller releases
  // it: only a wait looks for due notes, and one of 0 ticks is enough.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 0);
  writeControlChange(track, 10, 64);
  EXPECT_EQ(heldCount(track), 1u);
  advanceTime(track, 0);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{{0, "90 3C 64"}, {0, "B0 0A 40"}, {0, "90 3C 00"}}));
  EXPECT_EQ(track.trackTime, 0u);
  EXPECT_EQ(track.pendingDelta, 0u);
  EXPECT_EQ(heldCount(track), 0u);
}

TEST(NoteTimingTest, WaitWithoutDueReleasesWritesNothing) {
  // With nothing due, a wait only moves the clock and the pending delta, so two waits add up to 7
  // + 5 = 12 with no bytes between them.
  for (bool holdingANote : {false, true}) {
    SCOPED_TRACE(holdingANote ? "a note held beyond the wait" : "no note held");
    TrackState track = makeTrack();
    if (holdingANote) writeNoteOn(track, 60, 100, 1000);
    const size_t before = track.eventBytes.size();
    advanceTime(track, 7);
    advanceTime(track, 5);
    EXPECT_EQ(track.eventBytes.size(), before);
    EXPECT_EQ(track.trackTime, 12u);
    EXPECT_EQ(track.pendingDelta, 12u);
    EXPECT_EQ(heldCount(track), holdingANote ? 1u : 0u);
  }
}

TEST(NoteTimingTest, FinishTrackReleasesHeldNotesThenEndOfTrack) {
  // The notes would end at tick 100 but are released at the current time, 30. The first release
  // takes the 30 pending ticks, and the clock does not move on to their end.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 100);
  writeNoteOn(track, 64, 100, 100);
  advanceTime(track, 30);
  finishTrack(track);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{
                {0, "90 3C 64"}, {0, "90 40 64"}, {30, "90 3C 00"}, {0, "90 40 00"}, kEndOfTrack}));
  EXPECT_EQ(track.heldNotes.size(), 0u);
  EXPECT_EQ(track.pendingDelta, 0u);
  EXPECT_EQ(track.trackTime, 30u);
}

TEST(NoteTimingTest, FinishTrackWithoutHeldNotesKeepsTheWait) {
  // No release is there to take the pending 30 ticks, so they go to End of Track; dropping them
  // would shorten the track.
  TrackState track = makeTrack();
  advanceTime(track, 30);
  finishTrack(track);
  EXPECT_EQ(parseEvents(track.eventBytes), (std::vector<Event>{{30, "FF 2F 00"}}));
  EXPECT_EQ(track.pendingDelta, 0u);
  EXPECT_EQ(track.trackTime, 30u);
}

TEST(NoteTimingTest, SameNoteStruckTwiceIsReleasedAtEachEndTick) {
  // The two strikes of one key are held as separate notes, ending at 10 and 4 + 10 = 14. Releases
  // therefore come 6 ticks after the second note-on and 4 ticks after that, and 10 of the 24 ticks
  // stay pending.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 10);
  advanceTime(track, 4);
  writeNoteOn(track, 60, 100, 10);
  advanceTime(track, 20);
  EXPECT_EQ(
      parseEvents(track.eventBytes),
      (std::vector<Event>{{0, "90 3C 64"}, {4, "90 3C 64"}, {6, "90 3C 00"}, {4, "90 3C 00"}}));
  EXPECT_EQ(track.pendingDelta, 10u);
}

TEST(NoteTimingTest, EqualEndTicksAreReleasedInNoteOnOrder) {
  // All four end at tick 10, as 0 + 10 or 5 + 5. The wait between the pairs must not disturb the
  // tie order.
  TrackState track = makeTrack();
  writeNoteOn(track, 1, 100, 10);
  writeNoteOn(track, 2, 100, 10);
  advanceTime(track, 5);
  writeNoteOn(track, 3, 100, 5);  // same end tick, struck after the wait
  writeNoteOn(track, 4, 100, 5);
  advanceTime(track, 5);
  EXPECT_EQ(parseEvents(track.eventBytes), (std::vector<Event>{{0, "90 01 64"},
                                                               {0, "90 02 64"},
                                                               {5, "90 03 64"},
                                                               {0, "90 04 64"},
                                                               {5, "90 01 00"},
                                                               {0, "90 02 00"},
                                                               {0, "90 03 00"},
                                                               {0, "90 04 00"}}));
}

TEST(NoteTimingTest, FinishTrackOrdersHeldOverWaitByEndTickThenStruckSinceInNoteOnOrder) {
  // Notes 1 to 3 are held over the wait and go by end tick: 2 and 3 at 30, then 1 at 50. Notes 4
  // and 5 end at 6 and 3 but were struck after it, so they follow in note-on order.
  TrackState track = makeTrack();
  writeNoteOn(track, 1, 100, 50);
  writeNoteOn(track, 2, 100, 30);
  writeNoteOn(track, 3, 100, 30);
  advanceTime(track, 1);
  writeNoteOn(track, 4, 100, 5);  // ends before all the held ones
  writeNoteOn(track, 5, 100, 2);
  finishTrack(track);
  const std::vector<Event> events = parseEvents(track.eventBytes);
  // Five note-ons, five releases and End of Track. The count is asserted first because the next
  // check steps five events into the vector.
  ASSERT_EQ(events.size(), 11u);
  EXPECT_EQ(std::vector<Event>(events.begin() + 5, events.end()),
            (std::vector<Event>{{0, "90 02 00"},
                                {0, "90 03 00"},
                                {0, "90 01 00"},
                                {0, "90 04 00"},
                                {0, "90 05 00"},
                                kEndOfTrack}));
}

// End ticks 2^31 or more apart: unsigned order, not the order of their signed
// difference.
TEST(NoteTimingTest, WaitOrdersEndTicksAsUnsigned32Bit) {
  TrackState track = makeTrack();
  writeNoteOn(track, 1, 100, 0xF0000000);
  writeNoteOn(track, 2, 100, 0x10000000);
  advanceTime(track, 0xF0000000);
  // 0x10000000 is one tick more than a delta can hold, hence a filler and then a delta of 1.
  std::vector<Event> expected = {{0, "90 01 64"}, {0, "90 02 64"}, kFiller, {1, "90 02 00"}};
  expected.insert(expected.end(), 14, kFiller);  // 0xE0000000 = 14 * 0x0FFFFFFF + 14
  expected.push_back({14, "90 01 00"});
  EXPECT_EQ(parseEvents(track.eventBytes), expected);
  EXPECT_EQ(sumOfDeltas(track.eventBytes), uint64_t{0xF0000000});
  EXPECT_EQ(track.pendingDelta, 0u);
}

TEST(NoteTimingTest, FinishTrackOrdersEndTicksAsUnsigned32Bit) {
  // Read as signed, 0xF0000000 would be negative and note 1 would go first. The wait of 5 ticks
  // matters: it makes both notes held over, which is what has `finishTrack` order them by end
  // tick.
  TrackState track = makeTrack();
  writeNoteOn(track, 1, 100, 0xF0000000);
  writeNoteOn(track, 2, 100, 0x10);
  advanceTime(track, 5);
  finishTrack(track);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{
                {0, "90 01 64"}, {0, "90 02 64"}, {5, "90 02 00"}, {0, "90 01 00"}, kEndOfTrack}));
}

TEST(NoteTimingTest, EventBytesOnEveryChannel) {
  // The 16 indices fill the low half of the status byte, and the release must carry the same
  // channel as the note-on.
  for (uint8_t slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(static_cast<int>(slot));
    TrackState track = makeTrack(slot);
    writeNoteOn(track, 0x45, 0x33, 2);
    advanceTime(track, 2);
    finishTrack(track);
    const std::string on = hex(std::vector<uint8_t>{static_cast<uint8_t>(0x90 | slot)});
    EXPECT_EQ(parseEvents(track.eventBytes),
              (std::vector<Event>{{0, on + " 45 33"}, {2, on + " 45 00"}, kEndOfTrack}));
  }
}

TEST(NoteTimingTest, VelocityAbove127IsWrittenAs127) {
  // The cases sit on both sides of the clamp at 127. Velocity 0 is written as it comes, which
  // gives the note-on the same bytes as a release.
  const std::vector<std::pair<uint8_t, const char*>> cases = {
      {0, "00"}, {1, "01"}, {127, "7F"}, {128, "7F"}, {255, "7F"}};
  for (const auto& [velocity, written] : cases) {
    SCOPED_TRACE(static_cast<int>(velocity));
    TrackState track = makeTrack(0);
    writeNoteOn(track, 60, velocity, 1);
    EXPECT_EQ(hex(track.eventBytes), std::string("00 90 3C ") + written);
  }
}

TEST(NoteTimingTest, PendingDeltaBeforeANoteOnIsItsDelta) {
  // 200 = 1 * 128 + 72, so the delta takes two bytes, 81 and 48. The raw bytes are compared here,
  // which tests the encoding without the parser.
  TrackState track = makeTrack();
  advanceTime(track, 200);
  writeNoteOn(track, 60, 100, 1);
  EXPECT_EQ(hex(track.eventBytes), "81 48 90 3C 64");
  EXPECT_EQ(track.pendingDelta, 0u);
}

// --- Long deltas ---------------------------------------------------------------

TEST(NoteTimingLongDeltaTest, ReleaseDeltaIsSplitLikeAnyOther) {
  // 0x30000000 = 3 * 0x0FFFFFFF + 3, so three fillers come before a delta of 3. The 5 ticks after
  // the release stay pending.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 0x30000000);
  advanceTime(track, 0x30000005);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{{0, "90 3C 64"}, kFiller, kFiller, kFiller, {3, "90 3C 00"}}));
  EXPECT_EQ(track.pendingDelta, 5u);
  EXPECT_EQ(track.trackTime, 0x30000005u);
  EXPECT_EQ(sumOfDeltas(track.eventBytes) + track.pendingDelta, track.trackTime);
}

TEST(NoteTimingLongDeltaTest, PendingDeltaAndTheReleasesShareAreSplitTogether) {
  // The split applies to the whole delta at the moment an event is written: 0x08000000 +
  // 0x10000000 = 0x18000000, less one filler, is 0x08000001.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 0x18000000);
  advanceTime(track, 0x08000000);  // nothing due: all of it stays pending
  EXPECT_EQ(track.pendingDelta, 0x08000000u);
  advanceTime(track, 0x10000000);
  EXPECT_EQ(parseEvents(track.eventBytes),
            (std::vector<Event>{{0, "90 3C 64"}, kFiller, {0x08000001, "90 3C 00"}}));
  EXPECT_EQ(track.pendingDelta, 0u);
  EXPECT_EQ(sumOfDeltas(track.eventBytes), uint64_t{0x18000000});
}

TEST(NoteTimingLongDeltaTest, FinishTrackSplitsTheFirstReleasesDelta) {
  // Both notes are released at tick 0x10000000, far from their end. The first release takes the
  // filler and the remaining tick, and the second has a delta of 0.
  TrackState track = makeTrack();
  writeNoteOn(track, 60, 100, 0xF0000000);
  writeNoteOn(track, 61, 100, 0xF0000000);
  advanceTime(track, 0x10000000);
  finishTrack(track);
  EXPECT_EQ(parseEvents(track.eventBytes), (std::vector<Event>{{0, "90 3C 64"},
                                                               {0, "90 3D 64"},
                                                               kFiller,
                                                               {1, "90 3C 00"},
                                                               {0, "90 3D 00"},
                                                               kEndOfTrack}));
  EXPECT_EQ(sumOfDeltas(track.eventBytes), uint64_t{0x10000000});
}

TEST(NoteTimingLongDeltaTest, FinishTrackSplitsTheEndOfTracksDelta) {
  // 0xFFFFFFFF = 16 * 0x0FFFFFFF + 15. With nothing held, `nextDue_` is UINT32_MAX, so a wait to
  // this very tick passes the due test with no note there, and must release nothing.
  TrackState track = makeTrack();
  advanceTime(track, 0xFFFFFFFF);
  finishTrack(track);
  std::vector<Event> expected(16, kFiller);
  expected.push_back({0x0F, "FF 2F 00"});
  EXPECT_EQ(parseEvents(track.eventBytes), expected);
  EXPECT_EQ(sumOfDeltas(track.eventBytes), uint64_t{0xFFFFFFFF});
}

TEST(NoteTimingLongDeltaTest, ManyWaitsAddUpExactly) {
  // Waits of assorted sizes, some releasing notes, others only adding to
  // pendingDelta; the total stays below 2^32 so no tick wraps.
  TrackState track = makeTrack();
  const uint32_t waits[] = {0x0FFFFFFF, 1, 0x10000000, 0, 0x2345678, 0x3FFFFFFF, 7};
  // Each round strikes one note that its own wait releases, as wait / 2 is never more than wait,
  // and one that ends a tick after it. The wait of 0 passes no tick, so it leaves the longer notes
  // to the wait that follows.
  for (uint32_t wait : waits) {
    writeNoteOn(track, 60, 100, wait / 2);
    writeNoteOn(track, 61, 100, wait + 1);  // released by the next wait
    advanceTime(track, wait);
  }
  finishTrack(track);
  uint64_t total = 0;
  for (uint32_t wait : waits) total += wait;
  EXPECT_EQ(track.trackTime, total);
  EXPECT_EQ(sumOfDeltas(track.eventBytes), total);
}

// --- Against a reference model -------------------------------------------------

// kManyHeld: notes in steps of 500 ticks and rare long waits, so that
// hundreds of notes are held, many with one end tick, and released together
// in large sorts. kAroundFew: about as many held as HeldNotes keeps sorted
// as they come, so that it moves past that and back again and again, with
// notes struck since the last wait both in the few and in the heap when the
// track finishes.
enum class Range { kSmall, kExtreme, kManyHeld, kAroundFew };

// The seed fixes both the operations and the channel; the range chooses how lengths and waits are
// drawn.
struct RandomCase {
  uint32_t seed;
  Range range;
};

// The names are indexed by the value of `Range`, so they must stay in the order of its
// enumerators, here and in `caseName`.
void PrintTo(const RandomCase& c, std::ostream* os) {
  static constexpr const char* kNames[] = {"small", "extreme", "many held", "around few"};
  *os << kNames[static_cast<int>(c.range)] << " values, seed " << c.seed;
}

class NoteTimingReferenceTest : public testing::TestWithParam<RandomCase> {};

// Sends 4000 random operations to the track and to the model and compares the two after each, so a
// failure names the first operation at which they part.
TEST_P(NoteTimingReferenceTest, MatchesTheReferenceModel) {
  const RandomCase& param = GetParam();
  std::mt19937 rng(param.seed);
  // `bound` must be at least 1, since 0 - 1 would wrap to the full range. The engine's numbers are
  // fixed by the seed, but the distribution's mapping is left to the standard library, so a seed
  // may give other operations on another platform.
  auto below = [&rng](uint32_t bound) {  // uniform in [0, bound)
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng);
  };
  // Small values give many equal end ticks and notes struck again while held;
  // extreme ones add long deltas and ticks that wrap modulo 2^32.
  auto ticks = [&](uint32_t small) -> uint32_t {
    // Three draws in eight are extreme: 0x0FFFFFFE to 0x10000000, around the largest delta; the
    // last four values before 2^32, which wrap the clock (10 + 0xFFFFFFFF gives 9); or any 32-bit
    // value. The rest fall through to the small ones.
    if (param.range == Range::kExtreme) {
      switch (below(8)) {
        case 0:
          return 0x0FFFFFFF + below(3) - 1;
        case 1:
          return 0xFFFFFFFF - below(4);
        case 2:
          return static_cast<uint32_t>(rng());
        default:
          break;
      }
    }
    // The extra share of zeros gives more notes that end where they start and more waits that pass
    // no time.
    return below(4) == 0 ? 0 : below(small + 1);
  };

  const uint8_t channel = static_cast<uint8_t>(param.seed % 16);
  TrackState track = makeTrack(channel);
  ReferenceTrack reference(channel);
  size_t checked = 0;
  constexpr int kOperations = 4000;
  for (int op = 0; op < kOperations; ++op) {
    std::string what;
    // Out of 100 operations about 45 strike a note, 40 wait and 15 write a controller, which takes
    // the pending delta between notes.
    const uint32_t kind = below(100);
    if (kind < 45) {
      // Seven in eight notes come from the four keys 60 to 63, so a key is often struck again
      // while it still sounds.
      const uint32_t note = below(8) == 0 ? below(128) : 60 + below(4);
      const uint8_t velocity = static_cast<uint8_t>(below(256));
      // For kAroundFew an operation brings 0.45 notes and 2 ticks on average; with lengths
      // averaging 150 that holds about 34 notes, between the 48 at which `HeldNotes` moves to its
      // heap and the 24 at which it may move back.
      const uint32_t length = param.range == Range::kManyHeld    ? 500 * below(80)
                              : param.range == Range::kAroundFew ? below(301)
                                                                 : ticks(below(2) ? 8 : 200);
      what = "writeNoteOn(" + std::to_string(note) + ", " + std::to_string(velocity) + ", " +
             std::to_string(length) + ")";
      writeNoteOn(track, note, velocity, length);
      reference.noteOn(note, velocity, length);
    } else if (kind < 85) {
      // kManyHeld waits are 0 except about one in a hundred, which passes 20000 ticks. With
      // lengths up to 39500, such a wait releases many notes at once and leaves others to outlast
      // it.
      const uint32_t wait = param.range == Range::kManyHeld    ? (below(100) == 0 ? 20000 : 0)
                            : param.range == Range::kAroundFew ? below(11)
                                                               : ticks(below(2) ? 8 : 100);
      what = "advanceTime(" + std::to_string(wait) + ")";
      advanceTime(track, wait);
      reference.wait(wait);
    } else {
      const uint8_t value = static_cast<uint8_t>(below(256));
      what = "writeControlChange(7, " + std::to_string(value) + ")";
      writeControlChange(track, 7, value);
      reference.controlChange(7, value);
    }
    // The end is written within the last operation, so the checks below cover it like any other
    // step.
    if (op == kOperations - 1) {
      what += " and finishTrack";
      finishTrack(track);
      reference.finish();
    }
    SCOPED_TRACE("operation " + std::to_string(op) + ": " + what);
    // Only bytes added since the last round are turned into hex, which keeps the test from
    // rereading the whole track each time. That is enough because the writers used here only
    // append.
    ASSERT_EQ(hex(track.eventBytes, checked), hex(reference.bytes(), checked));
    ASSERT_EQ(track.eventBytes.size(), reference.bytes().size());
    ASSERT_EQ(track.trackTime, reference.trackTime());
    ASSERT_EQ(track.pendingDelta, reference.pendingDelta());
    ASSERT_EQ(heldCount(track), reference.held());
    checked = track.eventBytes.size();
  }
  EXPECT_EQ(track.heldNotes.size(), 0u);

  // Timing: the deltas add up to the track's time, exactly while nothing
  // wrapped, modulo 2^32 in any case.
  const uint64_t sum = sumOfDeltas(track.eventBytes);
  EXPECT_EQ(static_cast<uint32_t>(sum), track.trackTime);
  if (param.range == Range::kSmall) {
    EXPECT_EQ(sum, track.trackTime);
  }
}

// Each range has its own block of seeds, and the number alone tells which range a failing seed
// belongs to.
std::vector<RandomCase> randomCases() {
  std::vector<RandomCase> cases;
  for (uint32_t seed = 1; seed <= 12; ++seed) cases.push_back({seed, Range::kSmall});
  for (uint32_t seed = 101; seed <= 112; ++seed) cases.push_back({seed, Range::kExtreme});
  for (uint32_t seed = 201; seed <= 204; ++seed) cases.push_back({seed, Range::kManyHeld});
  for (uint32_t seed = 301; seed <= 308; ++seed) cases.push_back({seed, Range::kAroundFew});
  return cases;
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique, so the spaced names of `PrintTo` cannot serve here.
std::string caseName(const testing::TestParamInfo<RandomCase>& info) {
  static constexpr const char* kNames[] = {"Small", "Extreme", "ManyHeld", "AroundFew"};
  return kNames[static_cast<int>(info.param.range)] + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoteTimingReferenceTest, testing::ValuesIn(randomCases()),
                         caseName);

// Many notes held at once, sorted by radix in one go: end ticks spread over
// ranges from a few ticks (many equal, whose note-on order must hold) to the
// whole clock, so that the sort takes one, two or three passes, or skips a
// pass whose digit all share; released by a wait (with delta times, some past
// the four-byte limit) or by finishing the track (all at once), with or
// without notes already queued in the heap to merge with.
struct BagCase {
  const char* name;
  uint32_t notes;
  uint32_t spread;    // lengths are spread + step * k for k in [0, spread)
  uint32_t step = 1;  // a multiple of 2^11 makes every end tick share the low digit
};

void PrintTo(const BagCase& c, std::ostream* os) { *os << c.name; }

class NoteTimingBagTest : public testing::TestWithParam<BagCase> {};

// Runs the case four ways, with or without early notes and ended by a wait or by `finishTrack`,
// comparing whole tracks once at the end.
TEST_P(NoteTimingBagTest, MatchesTheReferenceModel) {
  const BagCase& param = GetParam();
  const uint32_t spread = param.spread;
  for (const bool queued : {true, false}) {
    for (const bool byWait : {true, false}) {
      SCOPED_TRACE(std::string(queued ? "with" : "without") + " queued notes, released by " +
                   (byWait ? "a wait" : "finishTrack"));
      // Seeded afresh in each of the four runs, so all of them draw the same notes and differ only
      // in how those are held and released.
      std::mt19937 rng(param.notes + spread);
      TrackState track = makeTrack(3);
      ReferenceTrack reference(3);
      const auto noteOn = [&](uint32_t note, uint32_t length) {
        writeNoteOn(track, note, 100, length);
        reference.noteOn(note, 100, length);
      };
      const auto wait = [&](uint32_t ticks) {
        advanceTime(track, ticks);
        reference.wait(ticks);
      };
      if (queued) {
        // Each wait releases the first note and queues the rest.
        for (const uint32_t length : {0u, spread, spread + 1, spread}) noteOn(40, length);
        wait(0);
        for (const uint32_t length : {0u, spread + 2, spread}) noteOn(41, length);
        wait(0);
      }
      for (uint32_t i = 0; i < param.notes; ++i) {
        noteOn(static_cast<uint32_t>(rng() % 128),
               spread + param.step * static_cast<uint32_t>(rng() % spread));
        // Marks the notes so far as held over, which has `finishTrack` sort them by end tick. A
        // case of 300 notes never gets here, so there its notes leave in note-on order.
        if (i % 1000 == 999) wait(0);  // held over, releasing none
      }
      // From tick 0 this reaches the last tick of the clock, so it releases all notes: the latest
      // end, in WholeClock, is 2^31 + 2^31 - 1 = 0xFFFFFFFF.
      if (byWait) wait(0xFFFFFFFF);
      finishTrack(track);
      reference.finish();
      // The sizes must match first, as std::equal below takes no end for the model's bytes and
      // would read past them.
      ASSERT_EQ(track.eventBytes.size(), reference.bytes().size());
      EXPECT_TRUE(
          std::equal(track.eventBytes.begin(), track.eventBytes.end(), reference.bytes().begin()));
    }
  }
}

// 48 notes go to the heap and the rest to the radix sort. With 3000 or more the digit is 11 bits
// wide, so spans of 10, 12 and 23 bits take one, two and three passes. The 300 of WholeClock get a
// digit of 8 or 9 bits, and their span of about 31 bits takes four.
INSTANTIATE_TEST_SUITE_P(
    Spreads, NoteTimingBagTest,
    testing::Values(BagCase{"FewEndTicks", 3000, 4}, BagCase{"OnePass", 3000, 1u << 10},
                    BagCase{"TwoPasses", 3000, 1u << 12}, BagCase{"ThreePasses", 20000, 1u << 23},
                    BagCase{"LowDigitShared", 3000, 64, 1u << 11},
                    BagCase{"WholeClock", 300, 1u << 31}),
    [](const testing::TestParamInfo<BagCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonvert
