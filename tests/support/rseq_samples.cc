#include "support/rseq_samples.h"

#include <random>

#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

// A position name: the prefix and a number.
std::string named(const std::string& prefix, uint32_t number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

// The RSEQ header with its fields given, then a DATA block holding `stream`.
FileBuilder headerAndData(uint16_t blockCount, const std::vector<uint8_t>& stream,
                          uint32_t dataSize) {
  FileBuilder file;
  file.header(blockCount).tag("DATA").be32(dataSize).be32(12).raw(stream);
  return file;
}

std::string bytesName(std::initializer_list<int> bytes) {
  std::string name;
  for (int b : bytes) name.push_back(static_cast<char>(b));
  return name;
}

SampleFile everyCommand() {
  StreamBuilder s;
  s.tempo(120).program(5).raw({0x81, 0x85, 0x03}).raw({0x81, 0x85, 0x83, 0x90});
  s.pan(64).volume(100).raw({0xC2, 0x10, 0xC3, 0x40, 0xC4, 0x80, 0xC4, 0x00, 0xC4, 0x7F});
  s.raw({0xC5, 12, 0xC5, 2, 0xC3, 1, 0xC5, 3, 0xD1, 7, 0xC5, 4});
  for (int command = 0xC6; command <= 0xDB; ++command) {
    if (command == 0xD4 || command == 0xD7) continue;
    s.raw({static_cast<uint8_t>(command), static_cast<uint8_t>(command - 0x80)});
  }
  s.raw({0xB0, 0x40, 0xD4, 0xFC, 0xE0, 0x12, 0x34, 0xE0, 0x01, 0xFF, 0xE3, 1, 2, 0xFE, 3, 4});
  // Operand bytes above 127, which a MIDI file cannot carry as data bytes.
  s.raw({0xC0, 0x80, 0xC1, 0xFF, 0xCA, 0x90, 0xD5, 0xC8, 0xC5, 0xFF, 0xC3, 0x99, 0xB0, 0xF0});
  s.note(60, 255, 48).wait(24);
  for (uint16_t tempo : {0, 1, 3, 4, 60, 150, 65535}) s.tempo(tempo).wait(1);
  s.raw({0x82, 0xD7, 0xE2, 0xFB, 0xAF}).wait(10).end();
  return {"every-command", buildRseq(s.build())};
}

SampleFile manyTracks() {
  StreamBuilder s;
  for (uint8_t slot = 1; slot < 16; ++slot) s.openTrack(slot, named("t", slot));
  s.openTrack(16, "t1").openTrack(255, "t1");  // no such slots
  s.openTrack(3, "t4");                        // re-opened before its turn
  s.note(36, 100, 96).wait(96).end();
  for (uint8_t slot = 1; slot < 16; ++slot) {
    s.here(named("t", slot)).program(slot).volume(static_cast<uint8_t>(8 * slot));
    if (slot == 5) s.openTrack(2, "again");  // runs slot 2 again in the next pass
    s.note(static_cast<uint8_t>(40 + slot), 90, 30).wait(static_cast<uint32_t>(10 * slot)).end();
  }
  s.here("again").pan(10).note(50, 80, 20).wait(20).end();
  return {"many-tracks", buildRseq(s.build())};
}

SampleFile labelsAndCalls() {
  StreamBuilder s;
  s.here("start").program(1).call("passage").wait(10).call("passage").wait(10);
  s.here("jumpAt").jump("after").note(1, 1, 1);
  s.here("after").raw({0xFD}).note(62, 70, 5).wait(5).call("outer");
  s.here("passage").note(64, 90, 20).here("inside").wait(20).ret();
  // The inner call replaces the pending return: the outer return is passed over.
  s.here("outer").note(65, 90, 10).call("inner").wait(10).ret().end();
  s.here("inner").note(67, 90, 10).wait(10).ret();
  const std::vector<LabelRecord> labels = {
      {s.offsetOf("start"), "Start"},
      {s.offsetOf("inside"), "in \"the\" passage, \\twice\\"},
      {s.offsetOf("jumpAt"), ""},
      {s.offsetOf("after"), bytesName({'a', 0, 'b', '\n', 0xFF, ',', 0x7F, 0x80})},
      {s.offsetOf("after"), "after (replaced the name above)"},
      {s.offsetOf("inner"), std::string(300, 'x')},
      {0xFFFFFF, "never reached"},
  };
  return {"labels-and-calls", buildRseq(s.build(), labels)};
}

SampleFile notesAndTime() {
  StreamBuilder s;
  s.note(60, 100, 48).note(60, 100, 10).note(64, 100, 0).raw({0xC1, 90}).wait(0);
  s.note(67, 100, 5).wait(20).note(72, 100, 0xFFFFFFFF).wait(0xFFFFFFFF);
  s.note(48, 100, 1000).wait(0x10000000).raw({0xC0, 1}).wait(0x0FFFFFFF).wait(0x0FFFFFFF);
  s.note(50, 100, 7).end();  // held notes end with the track
  s.here("b").jump("back");  // never reached: ends a track only if decoded
  s.here("back").end();
  return {"notes-and-time", buildRseq(s.build())};
}

SampleFile loopingEnd() {
  StreamBuilder s;
  s.openTrack(1, "one").here("loop").note(60, 100, 24).wait(24).jump("loop").end();
  s.here("one").here("loop1").note(40, 100, 24).wait(48).jump("loop1").end();
  return {"looping-end", buildRseq(s.build(), {{0, "loop start"}})};
}

// A deterministic random source whose numbers do not depend on the standard
// library's distributions, which differ between implementations.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Commands of the table that write events and take one operand byte.
constexpr uint8_t kOneByteCommands[] = {0xB0, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                        0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
                                        0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB};
constexpr uint8_t kNoCommands[] = {0x82, 0x87, 0x8B, 0xAF, 0xB1, 0xBF, 0xD7, 0xDC, 0xE2, 0xFB};

uint32_t randomTicks(Random& random) {
  if (random.chance(3)) return 0x0FFFFFFF + random.below(0xF0000000);
  if (random.chance(10)) return random.below(20000);
  return random.below(200);
}

void randomCommand(Random& random, StreamBuilder& s, int subroutines, int& forwardTargets,
                   const std::string& track) {
  switch (random.below(12)) {
    case 0:
    case 1:
    case 2:
      s.note(static_cast<uint8_t>(random.below(128)), random.byte(), randomTicks(random));
      break;
    case 3:
    case 4:
      s.wait(randomTicks(random));
      break;
    case 5: {
      const uint8_t first = random.byte();
      s.raw({0x81, first});
      if (first & 0x80) {
        const uint8_t second = random.byte();
        s.raw({second});
        if (second & 0x80) s.raw({random.byte()});
      }
      break;
    }
    case 6:
    case 7:
      s.raw({kOneByteCommands[random.below(sizeof kOneByteCommands)], random.byte()});
      break;
    case 8: {
      constexpr uint8_t kTwoByteCommands[] = {0xE0, 0xE1, 0xE3, 0xFE};
      s.raw({kTwoByteCommands[random.below(4)], random.byte(), random.byte()});
      break;
    }
    case 9:
      s.raw({random.chance(50) ? uint8_t{0xD4} : uint8_t{0xFC}});
      if (random.chance(20)) s.raw({kNoCommands[random.below(sizeof kNoCommands)]});
      break;
    case 10:
      if (subroutines > 0) s.call(named("sub", random.below(subroutines)));
      break;
    case 11:
      s.jump(named(track + "f", forwardTargets));
      if (random.chance(50)) s.note(1, 1, 1);  // skipped unless jumps are ignored
      s.here(named(track + "f", forwardTargets++));
      break;
  }
}

}  // namespace

std::vector<SampleFile> featureSamples() {
  return {everyCommand(), manyTracks(), labelsAndCalls(), notesAndTime(), loopingEnd()};
}

std::vector<uint8_t> randomSequence(uint32_t seed) {
  Random random(seed);
  StreamBuilder s;
  const int subroutines = static_cast<int>(random.below(4));
  std::vector<int> slots;
  for (int slot = 1; slot < 16; ++slot) {
    if (random.chance(25)) slots.push_back(slot);
  }
  if (random.chance(40)) s.tempo(static_cast<uint16_t>(40 + random.below(200)));
  for (int slot : slots) s.openTrack(static_cast<uint8_t>(slot), named("t", slot));

  std::vector<std::string> places;
  int forwardTargets = 0;
  auto body = [&](const std::string& track) {
    const uint32_t commands = 1 + random.below(60);
    for (uint32_t i = 0; i < commands; ++i) {
      if (random.chance(5)) {
        places.push_back(named(track + "p", i));
        s.here(places.back());
      }
      randomCommand(random, s, subroutines, forwardTargets, track);
    }
    if (random.chance(20)) {
      s.jump(track);  // a loop point: ends the track unless jumps are ignored
    }
    s.end();
  };
  s.here("t0");
  places.push_back("t0");
  body("t0");
  for (int slot : slots) {
    const std::string track = named("t", slot);
    s.here(track);
    places.push_back(track);
    body(track);
  }
  for (int i = 0; i < subroutines; ++i) {
    s.here(named("sub", i));
    const uint32_t commands = random.below(8);
    for (uint32_t k = 0; k < commands; ++k) {
      s.note(static_cast<uint8_t>(random.below(128)), random.byte(), random.below(100));
      s.wait(random.below(50));
    }
    s.ret();
  }

  std::vector<LabelRecord> labels;
  if (random.chance(60)) {
    for (const std::string& place : places) {
      if (!random.chance(50)) continue;
      std::string name(random.below(random.chance(10) ? 200 : 12), ' ');
      for (char& c : name)
        c = static_cast<char>(random.chance(70) ? 'a' + random.below(26) : random.byte());
      labels.push_back({s.offsetOf(place), name});
    }
  }
  return buildRseq(s.build(), labels, random.chance(10));
}

std::vector<ResourceBomb> resourceBombs() {
  std::vector<ResourceBomb> bombs;
  const std::vector<uint8_t> shortStream = StreamBuilder().note(60, 100, 10).wait(10).end().build();

  {  // A label count of 0xFFFFFFFF with a table of four entries.
    std::vector<uint8_t> file = buildRseq(shortStream, {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}});
    file = withField(file, file.size() - 4 * (8 + 4) - 4 * 4 - 4, 0xFFFFFFFF);
    bombs.push_back({"label-count-ffffffff", file, BombOutcome::kComplete, "  Track 00 OK"});
  }
  {  // A name length of 0xFFFFFFFF.
    std::vector<uint8_t> file = buildRseq(shortStream, {{0, "name"}});
    file = withField(file, file.size() - 8, 0xFFFFFFFF);
    bombs.push_back({"name-length-ffffffff", file, BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    bombs.push_back({"overlapping-long-names", overlappingLabels(20000), BombOutcome::kCutShort,
                     "  Track 00 cut short"});
  }
  {
    // 65535 blocks declared, the second a LABL block of size 0 with 10000
    // labels: the walk meets it 65534 times.
    FileBuilder file(buildRseq(shortStream, {{0, "x"}}));
    const size_t lablStart = 16 + 12 + 8;  // the short stream takes 8 bytes with padding
    file.field(14, 0xFFFF, 2).truncate(lablStart + 4).be32(0).be32(10000);
    for (uint32_t i = 0; i < 10000; ++i) file.be32(4 + 4 * 10000);
    file.labelRecord(0, "L");
    bombs.push_back(
        {"labl-size-0-65535-blocks", file.bytes(), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {  // A wait whose number is a megabyte of 0xFF bytes, ended; and one not ended.
    std::vector<uint8_t> stream = {0x80};
    stream.insert(stream.end(), 1 << 20, 0xFF);
    stream.push_back(0x7F);
    stream.insert(stream.end(), {60, 100, 0, 0xFF});
    bombs.push_back({"megabyte-number", headerAndData(1, stream, 0).bytes(), BombOutcome::kComplete,
                     "  Track 00 OK"});
    stream.resize(1 + (1 << 20));
    bombs.push_back({"megabyte-number-unended", headerAndData(1, stream, 0).bytes(),
                     BombOutcome::kCutShort, "  Track 00 cut short"});
  }
  {
    StreamBuilder s;
    for (int i = 0; i < 100; ++i) s.note(60, 100, 0xFFFFFFFF).wait(0xFFFFFFFF);
    bombs.push_back(
        {"wait-ffffffff", buildRseq(s.end().build()), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    StreamBuilder s;
    s.note(60, 100, 10).here("self").call("self").end();
    bombs.push_back(
        {"call-to-itself", buildRseq(s.build()), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    StreamBuilder s;
    s.call("a").end();
    s.here("a").note(60, 100, 1).call("b").ret();
    s.here("b").note(62, 100, 1).call("c").ret();
    s.here("c").note(64, 100, 1).call("a").ret();
    bombs.push_back(
        {"nested-call-cycles", buildRseq(s.build()), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    StreamBuilder s;
    s.openTrack(1, "one").end();
    s.here("one").note(60, 100, 10).openTrack(2, "two").wait(10).end();
    s.here("two").note(62, 100, 10).openTrack(1, "one").wait(10).end();
    bombs.push_back(
        {"tracks-open-each-other", buildRseq(s.build()), BombOutcome::kComplete, "  Track 02 OK"});
  }
  {
    StreamBuilder s;
    s.here("start").note(60, 100, 10).wait(10).openTrack(0, "start").note(62, 100, 5).end();
    bombs.push_back(
        {"track-opens-own-slot", buildRseq(s.build()), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    StreamBuilder s;
    s.openTrack(16, "x").openTrack(0x80, "x").openTrack(255, "x").here("x").note(60, 1, 1).end();
    bombs.push_back(
        {"slot-above-15", buildRseq(s.build()), BombOutcome::kComplete, "  Track 00 OK"});
  }
  {
    // A passage whose label has a 60000-byte name, called from 5000 places:
    // 300 MB of markers unless the work bound stops it.
    StreamBuilder s;
    for (int i = 0; i < 5000; ++i) s.call("passage");
    s.end().here("passage").wait(1).ret();
    bombs.push_back({"long-label-many-calls",
                     buildRseq(s.build(), {{s.offsetOf("passage"), std::string(60000, 'L')}}),
                     BombOutcome::kCutShort, "  Track 00 cut short"});
  }
  {
    // 10000 calls of a passage of 5000 notes and no wait: every note stays
    // held, and its release is written only at the track's end.
    StreamBuilder s;
    for (int i = 0; i < 10000; ++i) s.call("passage");
    s.end().here("passage");
    for (int i = 0; i < 5000; ++i) s.note(static_cast<uint8_t>(i % 128), 100, 1000);
    bombs.push_back({"held-notes-many-calls", buildRseq(s.ret().build()), BombOutcome::kCutShort,
                     "  Track 00 cut short"});
  }
  {
    // 2000 calls of a passage of 1000 bytes that are no command: a warning
    // each, up to the work bound.
    StreamBuilder s;
    for (int i = 0; i < 2000; ++i) s.call("passage");
    s.end().here("passage").raw(std::vector<uint8_t>(1000, 0x82));
    bombs.push_back({"warnings-many-calls", buildRseq(s.ret().build()), BombOutcome::kCutShort,
                     "  Track 00 cut short"});
  }
  {
    // 2000 LABL blocks of 12 bytes, each declaring 0xFFFFFFFF labels: each
    // takes the blocks after it for its table, whose records all run past
    // the end of the file, a warning each.
    FileBuilder file = headerAndData(2001, {0xFF, 0, 0, 0}, 16);
    for (int i = 0; i < 2000; ++i) file.tag("LABL").be32(12).be32(0xFFFFFFFF);
    bombs.push_back(
        {"label-records-past-the-end", file.bytes(), BombOutcome::kComplete, "  Track 00 OK"});
  }
  return bombs;
}

}  // namespace tonvert::testing
