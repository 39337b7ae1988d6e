// Writes the bundled example sequence, a song that loops the way game music
// does: in C major at 112 quarter notes per minute, every track plays a
// 2-bar intro and then a 14-bar body that ends in a backwards jump to a
// label at the body's start. Converted plainly it lasts 16 bars (about 34.3
// seconds); with --loops 2, 30 bars (about 64.3 seconds). Track 0 sets the
// tempo and opens a melody, a bass line, chords and drums; the melody calls a
// shared phrase four times, and its chorus carries a label too. With jumps
// ignored, the end command after each jump ends its track.
//
// Usage: make_demo <output.rseq>

#include <cstdio>
#include <string>
#include <vector>

#include "support/rseq_builder.h"

namespace {

using tonvert::testing::StreamBuilder;

constexpr uint32_t kQuarter = 96;
constexpr uint32_t kEighth = kQuarter / 2;
constexpr uint32_t kBar = 4 * kQuarter;

// A note followed by a wait of its own length: one voice playing legato.
void play(StreamBuilder& s, uint8_t note, uint32_t length, uint8_t velocity = 100) {
  s.note(note, velocity, length - 4).wait(length);
}

void chord(StreamBuilder& s, std::vector<uint8_t> notes, uint32_t length) {
  for (uint8_t n : notes) s.note(n, 70, length - 8);
  s.wait(length);
}

// The roots of the body's 14 bars: C F G C three times, then F G leading
// back to the C at its start.
constexpr uint8_t kBodyRoots[14] = {36, 41, 43, 36, 36, 41, 43, 36, 36, 41, 43, 36, 41, 43};

std::vector<uint8_t> triad(uint8_t root) {
  switch (root) {
    case 41:
      return {60, 65, 69};
    case 43:
      return {59, 62, 67};
    default:
      return {60, 64, 67};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo <output.rseq>\n", stderr);
    return 1;
  }
  StreamBuilder s;
  // Track 0: tempo and the band; then it counts the intro and the body.
  s.tempo(112).openTrack(1, "melody").openTrack(2, "bass").openTrack(3, "chords");
  s.openTrack(9, "drums").wait(2 * kBar);
  s.here("conductor loop").wait(14 * kBar).jump("conductor loop").end();

  // A phrase the melody plays four times: one bar.
  s.here("phrase");
  for (uint8_t n : {64, 65, 67, 72, 71, 67}) play(s, n, kEighth);
  play(s, 69, kQuarter);
  s.ret();

  s.here("melody").program(73).volume(110).pan(40);  // flute
  for (uint8_t n : {60, 64, 67, 72}) play(s, n, kQuarter, 80);
  play(s, 71, 2 * kQuarter, 80);
  play(s, 67, 2 * kQuarter, 80);
  s.here("melody loop");
  for (int half = 0; half < 2; ++half) {  // 6 bars each
    s.call("phrase");
    play(s, 67, kQuarter);
    for (uint8_t n : {65, 64, 62, 60}) play(s, n, kQuarter);
    play(s, 62, kBar - kQuarter);
    s.call("phrase");
    for (uint8_t n : {72, 74, 76, 74, 72}) play(s, n, kQuarter);
    play(s, 67, kBar - kQuarter);
  }
  s.here("chorus");  // 2 bars
  for (uint8_t n : {76, 74, 72, 71, 72, 74}) play(s, n, kQuarter, 110);
  play(s, 67, 2 * kQuarter, 110);
  s.jump("melody loop").end();

  s.here("bass").program(33).volume(100).pan(64);  // finger bass
  for (int half = 0; half < 4; ++half) play(s, 36, 2 * kQuarter, 90);
  s.here("bass loop");
  for (uint8_t root : kBodyRoots) {
    for (int beat = 0; beat < 4; ++beat) play(s, beat % 2 ? root + 7 : root, kQuarter, 90);
  }
  s.jump("bass loop").end();

  s.here("chords").program(0).volume(80).pan(88);  // piano
  chord(s, triad(36), 2 * kBar);
  s.here("chords loop");
  for (uint8_t root : kBodyRoots) chord(s, triad(root), kBar);
  s.jump("chords loop").end();

  s.here("drums").volume(100);  // channel 10: General MIDI percussion
  for (int eighth = 0; eighth < 16; ++eighth) {
    s.note(42, eighth % 2 ? 50 : 70, 10);  // closed hi-hat alone
    s.wait(kEighth);
  }
  s.here("drums loop");
  for (int bar = 0; bar < 14; ++bar) {
    for (int eighth = 0; eighth < 8; ++eighth) {
      if (eighth % 4 == 0) s.note(36, 100, 20);  // kick
      if (eighth % 4 == 2) s.note(38, 90, 20);   // snare
      s.note(42, eighth % 2 ? 50 : 70, 10);      // closed hi-hat
      s.wait(kEighth);
    }
  }
  s.jump("drums loop").end();

  std::vector<tonvert::testing::LabelRecord> labels;
  for (const char* name :
       {"conductor loop", "melody loop", "chorus", "bass loop", "chords loop", "drums loop"}) {
    labels.push_back({s.offsetOf(name), name});
  }
  const std::vector<uint8_t> file = tonvert::testing::buildRseq(s.build(), labels);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
