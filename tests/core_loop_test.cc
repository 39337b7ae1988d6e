// Looping songs, through the core entry: --loops N plays the loop that a
// backwards jump closes N times, --loop-markers marks it loopStart and
// loopEnd. The command stream starts at file offset 0x1C, so log lines with
// file offsets show stream offsets plus 0x1C.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/conversion.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

using LoopTest = ::testing::Test;

Bytes event(uint32_t delta, const Bytes& bytes) {
  Bytes out = varLen(delta);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}
Bytes marker(const std::string& text, uint32_t delta = 0) {
  Bytes bytes = {0xFF, 0x06, static_cast<uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return event(delta, bytes);
}
Bytes volume(uint8_t value, uint32_t delta = 0) { return event(delta, {0xB0, 0x07, value}); }
Bytes body(const std::vector<Bytes>& events) {
  Bytes out = concat(events);
  for (const uint8_t byte : {0x00, 0xFF, 0x2F, 0x00}) out.push_back(byte);
  return out;
}
const Bytes kLoopStart = marker("loopStart");
const Bytes kLoopEnd = marker("loopEnd");
const Bytes kTaken = marker("Jump (backwards, taken)");
const Bytes kTrackEnd = marker("Jump (backwards, Track End)");

std::string describe(const Options& options) {
  return "loops " + std::to_string(options.loops) + (options.loopMarkers ? ", markers" : "");
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Where the markers stand, byte for byte, and that the second decoding that
// places them says nothing of its own: the log and standard output are
// those of the same run without --loop-markers.
TEST_F(LoopTest, LoopMarkersStandWhereTheLoopStartsAndEnds) {
  // A note released in the wait before the label; labels at the loop's
  // start and at the jump.
  StreamBuilder plain;
  plain.note(60, 100, 10).wait(20).here("L").volume(1).here("J").jump("L").end();
  const std::vector<LabelRecord> plainLabels = {{plain.offsetOf("L"), "L"},
                                                {plain.offsetOf("J"), "J"}};
  const Bytes noteOn = event(0, {0x90, 60, 100}), release = event(10, {0x90, 60, 0});
  // The target is the operand of a volume command, 0xFD: as a command a
  // return with none pending.
  StreamBuilder operand;
  operand.volume(2).raw({0xC1}).here("in").raw({0xFD}).wait(5).jump("in").end();
  // The jump comes with a return pending, which the target never had
  // before the jump was followed.
  StreamBuilder called;
  called.volume(1).wait(3).here("L").volume(2).call("P").end().here("P").wait(4).jump("L");

  struct Case {
    std::string name;
    Bytes rseq;
    Options options;
    Bytes track;
  };
  const Case cases[] = {
      {"after the releases, before the labels", buildRseq(plain.build(), plainLabels),
       looped(1, true),
       body({noteOn, release, marker("loopStart", 10), marker("L"), volume(1), marker("J"),
             kLoopEnd, kTrackEnd})},
      {"at the first arrival, the end at the last jump", buildRseq(plain.build(), plainLabels),
       looped(2, true),
       body({noteOn, release, marker("loopStart", 10), marker("L"), volume(1), marker("J"), kTaken,
             marker("L"), volume(1), marker("J"), kLoopEnd, kTrackEnd})},
      {"target inside an operand: first event", buildRseq(operand.build()), looped(1, true),
       body({kLoopStart, volume(2), volume(0x7F), marker("loopEnd", 5), kTrackEnd})},
      {"target inside an operand, reached by the followed jump", buildRseq(operand.build()),
       looped(2, true),
       body({volume(2), volume(0x7F), marker("Jump (backwards, taken)", 5), kLoopStart,
             marker("loopEnd", 5), kTrackEnd})},
      {"target reached with another return pending: first event", buildRseq(called.build()),
       looped(1, true),
       body({kLoopStart, volume(1), volume(2, 3), marker("loopEnd", 4), kTrackEnd})},
      {"target reached with the same return by the followed jump", buildRseq(called.build()),
       looped(2, true),
       body({volume(1), volume(2, 3), marker("Jump (backwards, taken)", 4), kLoopStart, volume(2),
             marker("loopEnd", 4), kTrackEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options unmarkedOptions = c.options;
    unmarkedOptions.loopMarkers = false;
    const CoreRun unmarked = convertInProcess(c.rseq, unmarkedOptions);
    const CoreRun marked = convertInProcess(c.rseq, c.options);
    EXPECT_TRUE(marked.complete);
    EXPECT_EQ(marked.output, "  Track 00 OK\n");
    EXPECT_EQ(marked.midi, midiFileOf({c.track}));
    EXPECT_EQ(marked.log, unmarked.log);
    EXPECT_EQ(marked.output, unmarked.output);
  }
}

// An inner loop left through a return, inside an outer loop: following the
// outer jump resets the inner jump's count, so the inner loop plays twice in
// each lap of the outer one.
TEST_F(LoopTest, NestedLoopPlaysAgainInEachLapOfTheOuterOne) {
  StreamBuilder s;
  s.note(40, 90, 5).wait(10).jump("outer");    // intro
  s.here("to inner jump").jump("inner jump");  // forwards, with a return pending
  s.here("outer").note(50, 90, 5).wait(10);
  s.here("inner").note(60, 90, 5).wait(10);
  // With a return pending (the second time round) this leaves the inner loop.
  s.ret().call("to inner jump").here("after call").jump("rest");
  s.here("inner jump").jump("inner");
  s.here("rest").note(70, 90, 5).wait(10).jump("outer").end();
  const Bytes song = buildRseq(s.build());

  struct Case {
    Options options;
    std::vector<uint8_t> notes;  // in order
    uint32_t ticks;
    std::string ending;
  };
  const Case cases[] = {
      {Options(), {40, 50, 60}, 30, "Jump (backwards, Track End)"},
      {looped(2), {40, 50, 60, 60, 70, 50, 60, 60, 70}, 90, "Jump (backwards, Track End)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.options));
    const CoreRun conversion = convertInProcess(song, c.options);
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(conversion.log.find("Endless loop"), std::string::npos);
    ASSERT_EQ(conversion.parsed.tracks.size(), 1u);
    const MidiTrack& track = conversion.parsed.tracks[0];
    std::vector<uint8_t> notes;
    for (const MidiEvent& e : track.events) {
      if (e.bytes[0] == 0x90 && e.bytes[2] > 0) notes.push_back(e.bytes[1]);
    }
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(track.events.back().tick, c.ticks);
    EXPECT_EQ(markerTexts(track).back(), c.ending);
  }
}

// A track that opens its own slot restarts: its clock, its events and the
// counts of its jumps. Here the open-track command is met once, after the
// jump was followed once, so the jump is followed once more after it.
TEST_F(LoopTest, OwnSlotOpenedRestartsTheCounts) {
  StreamBuilder s;
  s.jump("top").here("passage").wait(1).jump("jump");  // both forwards
  s.here("top").wait(1).ret().call("passage");
  s.openTrack(0, "top").here("jump").jump("top").end();
  const Bytes song = buildRseq(s.build());
  const std::string start = "  Trk 00 started from 0x1C...\n  Trk 00: Jump (forwards) to 0x26\n";
  const std::string restart = "  Trk 00 started from 0x26...\n";
  const std::string call = "  Trk 00: Call to 0x20\n";
  const std::string forwards = "  Trk 00: Jump (forwards) to 0x32\n";
  const std::string backwards = "  Trk 00: Jump (backwards) to 0x26\n", ok = "  Trk 00 OK\n";
  const std::string twoLaps =
      start + call + forwards + backwards + restart + backwards + call + forwards + backwards + ok;
  const Bytes forwardsMarker = marker("Jump (forwards, taken)", 2);

  struct Case {
    Options options;
    std::string log;
    Bytes track;
  };
  const Case cases[] = {
      {Options(), start + call + forwards + backwards + ok,
       body({marker("Jump (forwards, taken)"), forwardsMarker, kTrackEnd})},
      {looped(2), twoLaps, body({kTaken, forwardsMarker, kTrackEnd})},
      // The target was reached with the jump's pending return only before
      // the restart, whose events are gone.
      {looped(2, true), twoLaps, body({kLoopStart, kTaken, forwardsMarker, kLoopEnd, kTrackEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.options));
    const CoreRun conversion = convertInProcess(song, c.options);
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(decodingLog(conversion.log), c.log);
    EXPECT_EQ(conversion.midi, midiFileOf({c.track}));
  }
}

// Each lap is searched for endless loops afresh: a call made in every lap is
// no endless loop, while one inside a lap still is.
TEST_F(LoopTest, EndlessLoopsAreFoundInsideOneLap) {
  StreamBuilder everyLap;
  everyLap.here("top").call("passage").jump("top").end().here("passage").volume(1).ret();
  StreamBuilder insideALap;
  insideALap.here("top").volume(1).here("again").call("again").jump("top").end();

  struct Case {
    std::string name;
    StreamBuilder stream;
    std::string log;
    Bytes track;
  };
  const Case cases[] = {
      {"a call in every lap", everyLap,
       "  Trk 00: Call to 0x25\n  Trk 00: Jump (backwards) to 0x1C\n"
       "  Trk 00: Call to 0x25\n  Trk 00: Jump (backwards) to 0x1C\n"
       "  Trk 00: Call to 0x25\n  Trk 00: Jump (backwards) to 0x1C\n  Trk 00 OK\n",
       body({volume(1), kTaken, volume(1), kTaken, volume(1), kTrackEnd})},
      {"a call that calls itself", insideALap,
       "  Trk 00: Call to 0x1E\n  Trk 00: Call to 0x1E\n"
       "  Trk 00: Endless loop at 0x1E, track ended\n  Trk 00 OK\n",
       body({volume(1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion = convertInProcess(buildRseq(c.stream.build()), looped(3));
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(decodingLog(conversion.log), "  Trk 00 started from 0x1C...\n" + c.log);
    EXPECT_EQ(conversion.midi, midiFileOf({c.track}));
  }
}

// A song whose every lap runs two million commands through calls: played
// 100 times it would pass the command bound, the smaller of
// N x (1,000,000 + 64 x size) and 1,000,000 + 64 x size + 100,000,000, and
// is cut short after the laps that fit.
TEST_F(LoopTest, CommandBoundOfALongSongPlayedManyTimes) {
  constexpr uint32_t kCalls = 2000, kWaits = 1000;
  StreamBuilder s;
  s.here("top");
  for (uint32_t i = 0; i < kCalls; ++i) s.call("passage");
  s.jump("top").end().here("passage");
  for (uint32_t i = 0; i < kWaits; ++i) s.wait(0);
  s.ret();
  const Bytes song = buildRseq(s.build());
  const uint64_t once = 1'000'000 + 64 * song.size();
  const uint64_t lap = kCalls * (kWaits + 2) + 1;

  for (const uint64_t loops : {100u, 40u}) {
    SCOPED_TRACE(loops);
    const uint64_t bound = std::min(loops * once, once + 100'000'000);
    ASSERT_EQ(bound == loops * once, loops == 40);  // each term is the smaller once
    const uint64_t laps = bound / lap;
    ASSERT_LT(laps, loops);
    const CoreRun c = convertInProcess(song, looped(static_cast<int>(loops)));
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.output, "  Track 00 cut short\n");
    EXPECT_EQ(count(c.log, "Jump (backwards)"), laps);
    EXPECT_EQ(count(c.log, "work limit reached"), 1u);
    ASSERT_EQ(c.parsed.tracks.size(), 1u);
    EXPECT_EQ(markerTexts(c.parsed.tracks[0]),
              std::vector<std::string>(laps, "Jump (backwards, taken)"));
  }
}

// The event-byte bound grows with the laps too: 20 MB of markers before a
// loop pass today's bound, but not twice it.
TEST_F(LoopTest, EventByteBoundGrowsWithTheLaps) {
  constexpr uint32_t kCalls = 5000;
  StreamBuilder s;
  for (uint32_t i = 0; i < kCalls; ++i) s.call("passage");
  s.here("loop").volume(1).jump("loop").end().here("passage").ret();
  const Bytes song = buildRseq(s.build(), {{s.offsetOf("passage"), std::string(4000, 'x')}});
  ASSERT_GT(kCalls * 4000u, (16u << 20) + 64 * song.size());

  const CoreRun once = convertInProcess(song);
  EXPECT_FALSE(once.complete);
  EXPECT_EQ(once.output, "  Track 00 cut short\n");
  const CoreRun twice = convertInProcess(song, looped(2));
  EXPECT_TRUE(twice.complete);
  EXPECT_EQ(twice.output, "  Track 00 OK\n");
  ASSERT_EQ(twice.parsed.tracks.size(), 1u);
  const std::vector<std::string> markers = markerTexts(twice.parsed.tracks[0]);
  ASSERT_EQ(markers.size(), kCalls + 2);
  EXPECT_EQ(markers[kCalls], "Jump (backwards, taken)");
  EXPECT_EQ(markers[kCalls + 1], "Jump (backwards, Track End)");
}

}  // namespace
}  // namespace tonvert::testing
