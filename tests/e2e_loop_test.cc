// A looping song converted by the program with --loops and --loop-markers,
// read from the file it writes by an independent reader (mido). The rules of
// looping are tested in process: core_loop_test.cc.

#include <unistd.h>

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

}  // namespace
}  // namespace tonvert::testing
