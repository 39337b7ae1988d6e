// The bundled example: the committed file is what make_demo writes, and it
// converts into half a minute and more of music on several channels.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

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

TEST_F(DemoTest, ExampleConvertsToHalfAMinuteOfMusic) {
  const Conversion c = convert(readPath(DEMO_RSEQ));
  EXPECT_EQ(c.run.exitStatus, 0);
  EXPECT_EQ(
      c.run.standardOutput,
      "song.rseq:\n  Track 00 OK\n  Track 01 OK\n  Track 02 OK\n  Track 03 OK\n  Track 09 OK\n");
  EXPECT_EQ(c.log.find("WARNING"), std::string::npos);
  ASSERT_EQ(c.parsed.tracks.size(), 5u);

  uint32_t tempo = 0;  // microseconds per quarter note
  uint32_t lastTick = 0;
  std::set<int> noteChannels, programs;
  bool chorus = false;
  for (const MidiTrack& track : c.parsed.tracks) {
    for (const MidiEvent& event : track.events) {
      lastTick = std::max(lastTick, event.tick);
      if (event.isMeta() && event.metaType() == 0x51) {
        const std::string data = event.metaData();
        tempo = static_cast<uint8_t>(data[0]) << 16 | static_cast<uint8_t>(data[1]) << 8 |
                static_cast<uint8_t>(data[2]);
      }
      if (event.isMeta() && event.metaType() == 0x06 && event.metaData() == "Chorus") chorus = true;
      if ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0)
        noteChannels.insert(event.bytes[0] & 0x0F);
      if ((event.bytes[0] & 0xF0) == 0xC0) programs.insert(event.bytes[1]);
    }
  }
  ASSERT_GT(tempo, 0u);
  EXPECT_GE(static_cast<double>(lastTick) / 96 * tempo / 1e6, 30.0);
  EXPECT_EQ(noteChannels, (std::set<int>{1, 2, 3, 9}));
  EXPECT_GE(programs.size(), 3u);
  EXPECT_TRUE(chorus);
}

}  // namespace
}  // namespace tonvert::testing
