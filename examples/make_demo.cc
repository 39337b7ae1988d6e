// Writes the bundled example sequence: 16 bars in C major at 112 quarter notes
// per minute, about 35 seconds. Track 0 sets the tempo and opens a melody, a
// bass line, chords and drums; the melody calls a shared phrase twice, the
// chorus carries a label, and every track ends with a backwards jump (a loop
// point), which ends it; with jumps ignored, the end command after it does.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo <output.rseq>\n", stderr);
    return 1;
  }
  StreamBuilder s;
  // Track 0: tempo and the band; then it waits out the piece.
  s.tempo(112).openTrack(1, "melody").openTrack(2, "bass").openTrack(3, "chords");
  s.openTrack(9, "drums").wait(16 * kBar).end();

  // A phrase the melody plays twice.
  s.here("phrase");
  for (uint8_t n : {64, 65, 67, 72, 71, 67}) play(s, n, kEighth);
  play(s, 69, kQuarter);
  s.ret();

  s.here("melody").program(73).volume(110).pan(40);  // flute
  for (int half = 0; half < 2; ++half) {
    s.call("phrase");
    play(s, 67, kQuarter);
    for (uint8_t n : {65, 64, 62, 60}) play(s, n, kQuarter);
    play(s, 62, kBar - kQuarter);
    s.call("phrase");
    for (uint8_t n : {72, 74, 76, 74, 72}) play(s, n, kQuarter);
    play(s, 67, kBar - kQuarter);
  }
  s.here("chorus");
  for (uint8_t n : {76, 74, 72, 71, 72, 74, 76, 79}) play(s, n, kQuarter, 110);
  for (uint8_t n : {77, 76, 74, 72}) play(s, n, kQuarter, 110);
  play(s, 71, 2 * kQuarter);
  play(s, 72, 2 * kBar - 2 * kQuarter);
  s.jump("melody").end();

  s.here("bass").program(33).volume(100).pan(64);  // finger bass
  for (int round = 0; round < 4; ++round) {
    for (uint8_t root : {36, 41, 43, 36}) {
      for (int beat = 0; beat < 4; ++beat) play(s, beat % 2 ? root + 7 : root, kQuarter, 90);
    }
  }
  s.jump("bass").end();

  s.here("chords").program(0).volume(80).pan(88);  // piano
  for (int round = 0; round < 4; ++round) {
    chord(s, {60, 64, 67}, kBar);
    chord(s, {60, 65, 69}, kBar);
    chord(s, {59, 62, 67}, kBar);
    chord(s, {60, 64, 67}, kBar);
  }
  s.jump("chords").end();

  s.here("drums").volume(100);  // channel 10: General MIDI percussion
  for (int bar = 0; bar < 16; ++bar) {
    for (int eighth = 0; eighth < 8; ++eighth) {
      if (eighth % 4 == 0) s.note(36, 100, 20);  // kick
      if (eighth % 4 == 2) s.note(38, 90, 20);   // snare
      s.note(42, eighth % 2 ? 50 : 70, 10);      // closed hi-hat
      s.wait(kEighth);
    }
  }
  s.jump("drums").end();

  const std::vector<uint8_t> file =
      tonvert::testing::buildRseq(s.build(), {{s.offsetOf("chorus"), "Chorus"}});
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
