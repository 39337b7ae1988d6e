// The bundled example: the committed file is what make_demo writes, and it
// converts into half a minute of music on several channels that loops.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"

namespace tonvert::testing {
namespace {

using DemoTest = E2eTest;

Bytes readPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DemoTest, CommittedExampleIsWhatMakeDemoWrites) {
  const ProcessResult run = runProcess({MAKE_DEMO_BINARY, path("demo.rseq").string()});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const Bytes committed = readPath(DEMO_RSEQ);
  ASSERT_FALSE(committed.empty()) << DEMO_RSEQ;
  EXPECT_EQ(readFile("demo.rseq"), committed);
}

// Every track plays a 2-bar intro and a 14-bar body that loops: plainly 16
// bars, with --loops 2 30 bars, all tracks ending together; loop markers
// stand at the body's start and at the end.
TEST_F(DemoTest, ExampleIsASongThatLoops) {
  constexpr uint32_t kBar = 4 * 96;
  struct Case {
    std::vector<std::string> options;
    uint32_t bars;
    double seconds;
    bool loopMarkers;
  };
  const Case cases[] = {
      {{}, 16, 34.29, false},
      {{"--loops", "2", "--loop-markers"}, 30, 64.29, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.options));
    const Conversion c = convert(readPath(DEMO_RSEQ), k.options);
    EXPECT_EQ(c.run.exitStatus, 0);
    EXPECT_EQ(
        c.run.standardOutput,
        "song.rseq:\n  Track 00 OK\n  Track 01 OK\n  Track 02 OK\n  Track 03 OK\n  Track 09 OK\n");
    EXPECT_EQ(c.log.find("WARNING"), std::string::npos);
    ASSERT_EQ(c.parsed.tracks.size(), 5u);

    uint32_t tempo = 0;  // microseconds per quarter note
    std::set<int> noteChannels, programs;
    int choruses = 0;
    for (const MidiTrack& track : c.parsed.tracks) {
      ASSERT_FALSE(track.events.empty());
      EXPECT_EQ(track.events.back().tick, k.bars * kBar);
      std::vector<std::pair<uint32_t, std::string>> loopMarkers;
      for (const MidiEvent& event : track.events) {
        if (event.isMeta() && event.metaType() == 0x51) {
          const std::string data = event.metaData();
          tempo = static_cast<uint8_t>(data[0]) << 16 | static_cast<uint8_t>(data[1]) << 8 |
                  static_cast<uint8_t>(data[2]);
        }
        if (event.isMeta() && event.metaType() == 0x06) {
          const std::string text = event.metaData();
          if (text == "chorus") ++choruses;
          if (text == "loopStart" || text == "loopEnd") loopMarkers.emplace_back(event.tick, text);
        }
        if ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0)
          noteChannels.insert(event.bytes[0] & 0x0F);
        if ((event.bytes[0] & 0xF0) == 0xC0) programs.insert(event.bytes[1]);
      }
      const std::vector<std::pair<uint32_t, std::string>> expected = {{2 * kBar, "loopStart"},
                                                                      {k.bars * kBar, "loopEnd"}};
      EXPECT_EQ(loopMarkers, k.loopMarkers ? expected : decltype(expected){});
    }
    EXPECT_EQ(tempo, 60'000'000u / 112);
    EXPECT_NEAR(static_cast<double>(k.bars * kBar) / 96 * tempo / 1e6, k.seconds, 0.01);
    EXPECT_EQ(noteChannels, (std::set<int>{1, 2, 3, 9}));
    EXPECT_GE(programs.size(), 3u);
    EXPECT_EQ(choruses, k.bars == 16 ? 1 : 2);
  }
}

}  // namespace
}  // namespace tonvert::testing
