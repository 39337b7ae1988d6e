// Looping songs: --loops N plays the loop that a backwards jump closes N
// times, --loop-markers marks it loopStart and loopEnd. The command stream
// starts at file offset 0x1C, so log lines with file offsets show stream
// offsets plus 0x1C.

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"

namespace tonvert::testing {
namespace {

using LoopTest = E2eTest;

constexpr uint32_t kBar = 4 * 96;
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-mido installs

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

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What mido reads of one track: its length in ticks, its note-ons and its
// markers with their ticks.
struct MidoTrack {
  uint32_t ticks = 0;
  int noteOns = 0;
  std::vector<std::pair<uint32_t, std::string>> markers;
  bool operator==(const MidoTrack&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MidoTrack& track) {
  out << "{" << track.ticks << " ticks, " << track.noteOns << " note-ons, markers";
  for (const auto& [tick, text] : track.markers) out << " " << tick << ":" << text;
  return out << "}";
}

std::string fromHex(const std::string& digits) {
  std::string text;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    text += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return text;
}

// tests/support/mido_events.py on `path`.
std::vector<MidoTrack> midoTracks(const std::string& path) {
  const ProcessResult run = runProcess({kPython, TONVERT_MIDO_EVENTS, path});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  std::vector<MidoTrack> tracks;
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("track ", 0) == 0) tracks.emplace_back();
    if (tracks.empty() || line.find(' ') == std::string::npos || !std::isdigit(line[0])) continue;
    std::istringstream fields(line);
    uint32_t tick = 0;
    std::string kind;
    fields >> tick >> kind;
    MidoTrack& track = tracks.back();
    track.ticks = tick;
    if (kind == "note_on") {
      int channel = 0, note = 0, velocity = 0;
      fields >> channel >> note >> velocity;
      if (velocity > 0) ++track.noteOns;
    } else if (kind == "meta") {
      std::string type, data;
      fields >> type >> data;
      if (type == "06") track.markers.emplace_back(tick, fromHex(data));
    }
  }
  return tracks;
}

bool midoAvailable() {
  return ::access(kPython, X_OK) == 0 && runProcess({kPython, "-c", "import mido"}).exitStatus == 0;
}

// Four tracks, each a 2-bar intro, a label at its loop's start and a 4-bar
// body: three bars of its own, a call to a bar shared by all, a backwards
// jump to the label. Track 0 opens the others.
Bytes loopingSong() {
  StreamBuilder s;
  for (uint8_t t = 1; t < 4; ++t) s.openTrack(t, "track " + std::to_string(t));
  for (uint8_t t = 0; t < 4; ++t) {
    const std::string name = std::to_string(t);
    if (t > 0) s.here("track " + name);
    for (int beat = 0; beat < 8; ++beat) s.note(static_cast<uint8_t>(48 + t), 90, 90).wait(96);
    s.here("loop " + name);
    for (int beat = 0; beat < 12; ++beat) s.note(static_cast<uint8_t>(60 + t), 90, 90).wait(96);
    s.call("shared").jump("loop " + name).end();
  }
  s.here("shared");
  for (int beat = 0; beat < 4; ++beat) s.note(72, 90, 90).wait(96);
  s.ret();
  std::vector<LabelRecord> labels;
  for (int t = 0; t < 4; ++t) {
    labels.push_back({s.offsetOf("loop " + std::to_string(t)), "loop " + std::to_string(t)});
  }
  return buildRseq(s.build(), labels);
}

TEST_F(LoopTest, SongWithAnIntroAndALoopedBodyAsMidoReadsIt) {
  if (!midoAvailable()) GTEST_SKIP() << "needs " << kPython << " with mido (Debian: python3-mido)";
  const Bytes song = loopingSong();
  const std::string label = "loop ";
  struct Case {
    std::vector<std::string> options;
    uint32_t bars;
    int noteOns;
    // The markers of track t, with "L" standing for its label.
    std::vector<std::pair<uint32_t, std::string>> markers;
  };
  const Case cases[] = {
      {{}, 6, 24, {{2 * kBar, "L"}, {6 * kBar, "Jump (backwards, Track End)"}}},
      {{"--loops", "1"}, 6, 24, {{2 * kBar, "L"}, {6 * kBar, "Jump (backwards, Track End)"}}},
      {{"--loops", "3"},
       14,
       56,
       {{2 * kBar, "L"},
        {6 * kBar, "Jump (backwards, taken)"},
        {6 * kBar, "L"},
        {10 * kBar, "Jump (backwards, taken)"},
        {10 * kBar, "L"},
        {14 * kBar, "Jump (backwards, Track End)"}}},
      {{"--loop-markers"},
       6,
       24,
       {{2 * kBar, "loopStart"},
        {2 * kBar, "L"},
        {6 * kBar, "loopEnd"},
        {6 * kBar, "Jump (backwards, Track End)"}}},
      {{"--loops", "2", "--loop-markers"},
       10,
       40,
       {{2 * kBar, "loopStart"},
        {2 * kBar, "L"},
        {6 * kBar, "Jump (backwards, taken)"},
        {6 * kBar, "L"},
        {10 * kBar, "loopEnd"},
        {10 * kBar, "Jump (backwards, Track End)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Conversion conversion = convert(song, c.options);
    EXPECT_EQ(conversion.run.exitStatus, 0);
    EXPECT_EQ(conversion.run.standardOutput,
              "song.rseq:\n  Track 00 OK\n  Track 01 OK\n  Track 02 OK\n  Track 03 OK\n");
    const std::vector<MidoTrack> tracks = midoTracks(path("song.mid").string());
    ASSERT_EQ(tracks.size(), 4u);
    for (size_t t = 0; t < 4; ++t) {
      MidoTrack expected{c.bars * kBar, c.noteOns, c.markers};
      for (auto& [tick, text] : expected.markers) {
        if (text == "L") text = label + std::to_string(t);
      }
      EXPECT_EQ(tracks[t], expected) << "track " << t;
    }
  }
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
    std::vector<std::string> options;
    Bytes track;
  };
  const Case cases[] = {
      {"after the releases, before the labels",
       buildRseq(plain.build(), plainLabels),
       {"--loop-markers"},
       body({noteOn, release, marker("loopStart", 10), marker("L"), volume(1), marker("J"),
             kLoopEnd, kTrackEnd})},
      {"at the first arrival, the end at the last jump",
       buildRseq(plain.build(), plainLabels),
       {"--loops", "2", "--loop-markers"},
       body({noteOn, release, marker("loopStart", 10), marker("L"), volume(1), marker("J"), kTaken,
             marker("L"), volume(1), marker("J"), kLoopEnd, kTrackEnd})},
      {"target inside an operand: first event",
       buildRseq(operand.build()),
       {"--loop-markers"},
       body({kLoopStart, volume(2), volume(0x7F), marker("loopEnd", 5), kTrackEnd})},
      {"target inside an operand, reached by the followed jump",
       buildRseq(operand.build()),
       {"--loops", "2", "--loop-markers"},
       body({volume(2), volume(0x7F), marker("Jump (backwards, taken)", 5), kLoopStart,
             marker("loopEnd", 5), kTrackEnd})},
      {"target reached with another return pending: first event",
       buildRseq(called.build()),
       {"--loop-markers"},
       body({kLoopStart, volume(1), volume(2, 3), marker("loopEnd", 4), kTrackEnd})},
      {"target reached with the same return by the followed jump",
       buildRseq(called.build()),
       {"--loops", "2", "--loop-markers"},
       body({volume(1), volume(2, 3), marker("Jump (backwards, taken)", 4), kLoopStart, volume(2),
             marker("loopEnd", 4), kTrackEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> unmarkedOptions = c.options;
    unmarkedOptions.erase(
        std::find(unmarkedOptions.begin(), unmarkedOptions.end(), "--loop-markers"));
    const Conversion unmarked = convert(c.rseq, unmarkedOptions);
    const Conversion marked = convert(c.rseq, c.options);
    EXPECT_EQ(marked.run.exitStatus, 0);
    EXPECT_EQ(marked.run.standardOutput, "song.rseq:\n  Track 00 OK\n");
    EXPECT_EQ(marked.midi, midiFileOf({c.track}));
    EXPECT_EQ(marked.log, unmarked.log);
    EXPECT_EQ(marked.run.standardOutput, unmarked.run.standardOutput);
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
    std::vector<std::string> options;
    std::vector<uint8_t> notes;  // in order
    uint32_t ticks;
    std::string ending;
  };
  const Case cases[] = {
      {{}, {40, 50, 60}, 30, "Jump (backwards, Track End)"},
      {{"--loops", "2"}, {40, 50, 60, 60, 70, 50, 60, 60, 70}, 90, "Jump (backwards, Track End)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Conversion conversion = convert(song, c.options);
    EXPECT_EQ(conversion.run.exitStatus, 0);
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
    std::vector<std::string> options;
    std::string log;
    Bytes track;
  };
  const Case cases[] = {
      {{},
       start + call + forwards + backwards + ok,
       body({marker("Jump (forwards, taken)"), forwardsMarker, kTrackEnd})},
      {{"--loops", "2"}, twoLaps, body({kTaken, forwardsMarker, kTrackEnd})},
      // The target was reached with the jump's pending return only before
      // the restart, whose events are gone.
      {{"--loops", "2", "--loop-markers"},
       twoLaps,
       body({kLoopStart, kTaken, forwardsMarker, kLoopEnd, kTrackEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Conversion conversion = convert(song, c.options);
    EXPECT_EQ(conversion.run.exitStatus, 0);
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
    const Conversion conversion = convert(buildRseq(c.stream.build()), {"--loops", "3"});
    EXPECT_EQ(conversion.run.exitStatus, 0);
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
    const Conversion c = convert(song, {"--loops", std::to_string(loops)});
    EXPECT_EQ(c.run.exitStatus, 2);
    EXPECT_EQ(c.run.standardOutput, "song.rseq:\n  Track 00 cut short\n");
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

  const Conversion once = convert(song);
  EXPECT_EQ(once.run.exitStatus, 2);
  EXPECT_EQ(once.run.standardOutput, "song.rseq:\n  Track 00 cut short\n");
  const Conversion twice = convert(song, {"--loops", "2"});
  EXPECT_EQ(twice.run.exitStatus, 0);
  EXPECT_EQ(twice.run.standardOutput, "song.rseq:\n  Track 00 OK\n");
  ASSERT_EQ(twice.parsed.tracks.size(), 1u);
  const std::vector<std::string> markers = markerTexts(twice.parsed.tracks[0]);
  ASSERT_EQ(markers.size(), kCalls + 2);
  EXPECT_EQ(markers[kCalls], "Jump (backwards, taken)");
  EXPECT_EQ(markers[kCalls + 1], "Jump (backwards, Track End)");
}

}  // namespace
}  // namespace tonvert::testing
