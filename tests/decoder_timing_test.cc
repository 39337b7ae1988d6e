// Note timing through the decoder's command loop (notes released within the
// wait after them, notes joining those held over earlier waits, the few notes
// struck since a wait) against the reference model of note timing: random
// streams of notes, waits, control changes and pitch bends decoded in memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/conversion_check.h"
#include "support/midi_reader.h"
#include "support/reference_track.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

// Shapes of music, and their edges.
enum class Shape {
  kPrompt,   // notes mostly ending within the wait after them
  kHeld,     // long notes and short waits: hundreds held
  kMixed,    // both, chords, rare long waits
  kPhrases,  // every note ending within the next wait, often two together
};

struct StreamCase {
  const char* name;
  Shape shape;
  uint32_t seed;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class DecoderTimingTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecoderTimingTest, MatchesTheReferenceModel) {
  const StreamCase& param = GetParam();
  std::mt19937 rng(param.seed);
  const auto below = [&rng](uint32_t bound) {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng);
  };
  StreamBuilder stream;
  ReferenceTrack reference(0);
  for (int command = 0; command < 5000; ++command) {
    const uint32_t kind = below(100);
    if (kind < 50) {
      const auto note = static_cast<uint8_t>(below(128));
      const auto velocity = static_cast<uint8_t>(below(256));
      uint32_t length = 0;
      switch (param.shape) {
        case Shape::kPrompt:
          length = below(4) == 0 ? below(300) : below(24);
          break;
        case Shape::kHeld:
          length = 1000 + below(1u << 14);
          break;
        case Shape::kMixed:
          length = below(2) == 0 ? below(48) : below(1u << (1 + below(27)));
          break;
        case Shape::kPhrases:
          length = below(24);
          break;
      }
      stream.note(note, velocity, length);
      reference.noteOn(note, velocity, length);
    } else if (kind < 95) {
      uint32_t ticks = below(param.shape == Shape::kPrompt ? 48 : 8);
      if (param.shape == Shape::kPhrases) ticks = 24 + below(24);
      if (param.shape != Shape::kPrompt && below(200) == 0) ticks = below(1u << 21);
      if (param.shape == Shape::kMixed && below(3) == 0) continue;    // chords
      if (param.shape == Shape::kPhrases && below(4) == 0) continue;  // two together
      stream.wait(ticks);
      reference.wait(ticks);
    } else {
      const auto value = static_cast<uint8_t>(below(256));
      switch (below(3)) {
        case 0:
          stream.volume(value);
          reference.controlChange(0x07, value);
          break;
        case 1:
          stream.pan(value);
          reference.controlChange(0x0A, value);
          break;
        default:
          stream.raw({0xC4, value});  // pitch bend
          reference.pitchBend(static_cast<int8_t>(value));
          break;
      }
    }
  }
  stream.end();
  reference.finish();

  ConversionResult result;
  ASSERT_EQ(checkConversion(fuzzInput(false, false, buildRseq(stream.build())), result), "");
  ASSERT_TRUE(result.complete);
  const MidiFile midi = readMidiFile(result.midi);
  ASSERT_EQ(midi.tracks.size(), 1u);
  const std::vector<uint8_t>& body = midi.tracks[0].body;
  const std::vector<uint8_t>& expected = reference.bytes();
  ASSERT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderTimingTest,
                         ::testing::Values(StreamCase{"Prompt", Shape::kPrompt, 1},
                                           StreamCase{"Held", Shape::kHeld, 2},
                                           StreamCase{"Mixed", Shape::kMixed, 3},
                                           StreamCase{"MixedAgain", Shape::kMixed, 4},
                                           StreamCase{"Phrases", Shape::kPhrases, 5}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tonvert::testing
