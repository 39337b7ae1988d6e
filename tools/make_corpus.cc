// Writes the inputs of the differential check (tools/diffcheck.sh): a few
// thousand RSEQ files, the same bytes on every run, that drive the converter
// through every command, every kind of control flow, the container's odd
// shapes and each of its bounds. Every file has a seed of its own, made from
// its kind and number, so that a change to one kind leaves the others as
// they were.
//
// Usage: make_corpus <output folder> [<fuzz regressions folder>]
// Each regression file is one option byte and then the RSEQ file: it is
// written without that byte (the check runs every option set anyway).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/rseq_builder.h"

namespace {

using tonvert::testing::block;
using tonvert::testing::buildRseq;
using tonvert::testing::Bytes;
using tonvert::testing::container;
using tonvert::testing::dataBlock;
using tonvert::testing::FileBuilder;
using tonvert::testing::kStreamStart;
using tonvert::testing::LabelRecord;
using tonvert::testing::lablBlock;
using tonvert::testing::StreamBuilder;
using tonvert::testing::withField;

// splitmix64: small, and the same sequence on every platform and library,
// which the standard distributions do not promise.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t u32() { return static_cast<uint32_t>(next() >> 32); }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

uint64_t seedOf(const std::string& kind, uint32_t number) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the kind, then the number
  for (char c : kind) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return h ^ (uint64_t{number} * 0x9E3779B97F4A7C15ull);
}

// The commands with one operand byte; the rest of 0x80..0xFF is covered by
// the every-command kind.
const std::vector<uint8_t> kChannelCommands = {
    0xB0, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC,
    0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB};
const std::vector<uint8_t> kUnknownCommands = {0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8B,
                                               0x90, 0xA0, 0xAF, 0xD7, 0xE2, 0xF0, 0xFB};

// A note length or a wait: mostly short, sometimes at the edges of the
// variable-length number and of the 32-bit tick range.
uint32_t ticks(Rng& r, uint32_t extremePercent) {
  if (!r.chance(extremePercent)) return r.range(1, 192);
  switch (r.below(9)) {
    case 0:
      return 0;
    case 1:
      return 0x80000000u | r.u32();  // 2^31 and up
    case 2:
      return 0xFFFFFFFFu;
    case 3:
      return 0x0FFFFFFFu + r.below(3);  // around the longest MIDI delta
    case 4:
      return r.u32();
    case 5: {
      static const std::vector<uint32_t> edges = {127, 128, 16383, 16384, 2097151, 2097152};
      return r.pick(edges);
    }
    case 6:
      return r.range(1000, 100000);
    default:
      return 0x10000000u + r.below(0x70000000u);  // longer than one MIDI delta
  }
}

// A variable-length number of more than five bytes: leading zero groups,
// or continuation bytes whose value overflows 32 bits.
Bytes overlongNumber(Rng& r) {
  Bytes out(r.range(5, 12), 0x80);
  if (r.chance(50)) {
    for (uint8_t& b : out) b = static_cast<uint8_t>(r.byte() | 0x80);
  }
  out.push_back(r.byte() & 0x7F);
  return out;
}

std::string labelName(Rng& r) {
  std::string name;
  switch (r.below(10)) {
    case 0:
      return name;  // zero length
    case 1:
      name = std::string("a\0b", 3);
      name.push_back('\0');
      return name;
    case 2:
      for (uint32_t n = r.range(128, 400); n > 0; --n) name.push_back(static_cast<char>(r.byte()));
      return name;
    case 3:
      for (uint32_t n = r.range(1, 12); n > 0; --n) name.push_back(static_cast<char>(r.byte()));
      return name;
    default:
      name = "label";
      name += std::to_string(r.below(1000));
      return name;
  }
}

// A stream under construction with its labels, and fresh position names.
struct Song {
  StreamBuilder s;
  std::vector<LabelRecord> labels;
  int names = 0;

  std::string fresh(const char* prefix) { return prefix + std::to_string(names++); }
  void label(Rng& r) { labels.push_back({s.size(), labelName(r)}); }
  Bytes file(bool labelBlock = false) const { return buildRseq(s.build(), labels, labelBlock); }
};

struct Shape {
  uint32_t extremePercent = 5;   // of lengths and waits at the edges
  uint32_t overlongPercent = 1;  // of numbers longer than five bytes
  uint32_t callPercent = 3;      // of commands that call a shared passage
  uint32_t jumpPercent = 2;      // of forward jumps
  uint32_t backJumpPercent = 0;  // of backward jumps (loop points)
  uint32_t labelPercent = 3;     // of commands with a label
  uint32_t labelAtJumpPercent = 30;
  int passages = 0;  // shared passages the calls may go to
};

// One piece of music at the current position.
void musicCommand(Song& song, Rng& r, const Shape& shape) {
  StreamBuilder& s = song.s;
  const auto pitch = [&r] { return static_cast<uint8_t>(r.below(128)); };
  const auto velocity = [&r] {
    return r.chance(90) ? static_cast<uint8_t>(r.below(128)) : r.byte();
  };
  if (r.chance(shape.overlongPercent)) {
    if (r.chance(50)) {
      s.raw({0x80});
    } else {
      s.raw({pitch(), velocity()});
    }
    s.raw(overlongNumber(r));
    return;
  }
  const uint32_t roll = r.below(100);
  if (roll < 30) {
    s.note(pitch(), velocity(), ticks(r, shape.extremePercent));
  } else if (roll < 55) {
    s.wait(ticks(r, shape.extremePercent));
  } else if (roll < 63) {  // a chord
    for (uint32_t n = r.range(2, 6); n > 0; --n) {
      s.note(pitch(), velocity(), ticks(r, shape.extremePercent));
    }
    s.wait(ticks(r, shape.extremePercent));
  } else if (roll < 68) {  // notes held across several waits
    const uint32_t held = r.range(50, 2000);
    for (uint32_t n = r.range(1, 4); n > 0; --n) s.note(pitch(), velocity(), held + r.below(50));
    for (uint32_t n = r.range(2, 8); n > 0; --n) s.wait(r.range(0, held / 3));
  } else if (roll < 72) {  // the same note twice, overlapping or not
    const uint8_t p = pitch();
    s.note(p, velocity(), ticks(r, shape.extremePercent));
    if (r.chance(50)) s.wait(r.range(0, 100));
    s.note(p, velocity(), ticks(r, shape.extremePercent));
  } else if (roll < 88) {
    s.raw({r.pick(kChannelCommands), r.chance(80) ? static_cast<uint8_t>(r.below(128)) : r.byte()});
  } else if (roll < 91) {  // program change with one to three operand bytes
    const uint8_t first = r.byte();
    if (!(first & 0x80)) {
      s.raw({0x81, first});
    } else {
      const uint8_t second = r.byte();
      s.raw({0x81, first, second});
      if (second & 0x80) s.raw({r.byte()});
    }
  } else if (roll < 94) {
    s.tempo(static_cast<uint16_t>(r.chance(80) ? r.range(30, 300) : r.u32()));
  } else if (roll < 97) {
    static const std::vector<uint8_t> twoBytes = {0xE0, 0xE3, 0xFE};
    s.raw({r.pick(twoBytes), r.byte(), r.byte()});
  } else {
    s.raw({r.chance(50) ? uint8_t{0xD4} : uint8_t{0xFC}});
  }
}

// `count` commands of music with calls, jumps and labels among them.
void musicBody(Song& song, Rng& r, const Shape& shape, int count) {
  StreamBuilder& s = song.s;
  std::vector<std::string> ahead;   // forward jump targets not placed yet
  std::vector<std::string> behind;  // placed positions a backward jump may go to
  for (int i = 0; i < count; ++i) {
    if (!ahead.empty() && r.chance(30)) {
      if (r.chance(shape.labelAtJumpPercent)) song.label(r);
      s.here(ahead.back());
      ahead.pop_back();
    }
    if (r.chance(10)) {
      behind.push_back(song.fresh("back"));
      s.here(behind.back());
    }
    if (r.chance(shape.labelPercent)) song.label(r);
    if (shape.passages > 0 && r.chance(shape.callPercent)) {
      s.call("passage" + std::to_string(r.below(static_cast<uint32_t>(shape.passages))));
    } else if (r.chance(shape.jumpPercent)) {
      if (r.chance(shape.labelAtJumpPercent)) song.label(r);
      ahead.push_back(song.fresh("ahead"));
      s.jump(ahead.back());
    } else if (!behind.empty() && r.chance(shape.backJumpPercent)) {
      s.jump(r.pick(behind));
    } else {
      musicCommand(song, r, shape);
    }
  }
  while (!ahead.empty()) {
    if (r.chance(shape.labelAtJumpPercent)) song.label(r);
    s.here(ahead.back());
    ahead.pop_back();
  }
}

// A song of `tracks` tracks: track 0 opens the others, the shared passages
// follow them.
Bytes randomSong(Rng& r, Shape shape, int tracks, int commandsPerTrack) {
  Song song;
  shape.passages = static_cast<int>(r.below(4));
  std::vector<uint8_t> slots;
  for (uint8_t slot = 1; slot < 16; ++slot) slots.push_back(slot);
  for (size_t i = slots.size(); i > 1; --i)
    std::swap(slots[i - 1], slots[r.below(static_cast<uint32_t>(i))]);
  slots.resize(static_cast<size_t>(tracks - 1));
  const auto trackName = [](uint8_t slot) { return "track" + std::to_string(slot); };
  for (uint8_t slot : slots) {
    if (r.chance(20)) musicCommand(song, r, shape);
    song.s.openTrack(slot, trackName(slot));
  }
  const auto commands = [&r, commandsPerTrack] {
    return static_cast<int>(r.range(1, static_cast<uint32_t>(commandsPerTrack)));
  };
  musicBody(song, r, shape, commands());
  song.s.end();
  for (uint8_t slot : slots) {
    song.s.here(trackName(slot));
    musicBody(song, r, shape, commands());
    if (r.chance(15)) {  // a loop point: ends the track unless jumps are ignored
      song.s.jump(trackName(slot));
      musicBody(song, r, shape, 3);
    }
    song.s.end();
  }
  Shape inner = shape;
  inner.passages = 0;  // shared passages call none
  for (int k = 0; k < shape.passages; ++k) {
    song.s.here("passage" + std::to_string(k));
    musicBody(song, r, inner, static_cast<int>(r.range(1, 20)));
    song.s.ret();
  }
  if (r.chance(10)) song.label(r);  // past the last command
  return song.file(r.chance(10));
}

Bytes randomSong(Rng& r) {
  Shape shape;
  shape.extremePercent = r.pick(std::vector<uint32_t>{0, 2, 5, 20});
  shape.overlongPercent = r.pick(std::vector<uint32_t>{0, 0, 1, 3});
  shape.jumpPercent = r.range(0, 4);
  shape.labelPercent = r.range(0, 8);
  shape.backJumpPercent = r.range(0, 2);
  return randomSong(r, shape, static_cast<int>(r.range(1, 16)),
                    static_cast<int>(r.pick(std::vector<uint32_t>{5, 30, 120, 400})));
}

// Weights of the move that ends each block of a flow graph; `fall` runs on
// into the next block.
struct Moves {
  uint32_t call = 1, jump = 1, ret = 1, open = 1, end = 1, fall = 1;
  uint8_t maxSlot = 15;
};

// Blocks of a few commands, each ending in a move to a random block: calls,
// jumps, returns and open-track commands in every order.
Bytes flowGraph(Rng& r, const Moves& moves) {
  Song song;
  Shape shape;
  shape.extremePercent = 2;
  const uint32_t blocks = r.range(2, 12);
  const auto block = [&r, blocks] { return "block" + std::to_string(r.below(blocks)); };
  const uint32_t total = moves.call + moves.jump + moves.ret + moves.open + moves.end + moves.fall;
  for (uint32_t b = 0; b < blocks; ++b) {
    song.s.here("block" + std::to_string(b));
    if (r.chance(15)) song.label(r);
    for (uint32_t n = r.range(0, 5); n > 0; --n) musicCommand(song, r, shape);
    uint32_t roll = r.below(total);
    if (roll < moves.call) {
      song.s.call(block());
    } else if ((roll -= moves.call) < moves.jump) {
      if (r.chance(20)) song.label(r);
      song.s.jump(block());
    } else if ((roll -= moves.jump) < moves.ret) {
      song.s.ret();
    } else if ((roll -= moves.ret) < moves.open) {
      song.s.openTrack(static_cast<uint8_t>(r.range(0, moves.maxSlot)), block());
    } else if ((roll -= moves.open) < moves.end) {
      song.s.end();
    }
  }
  song.s.end();
  return song.file();
}

Bytes smallStream(Rng& r) {
  Song song;
  Shape shape;
  musicBody(song, r, shape, static_cast<int>(r.range(1, 30)));
  song.s.end();
  return song.s.build();
}

std::vector<LabelRecord> someLabels(Rng& r, uint32_t streamSize) {
  std::vector<LabelRecord> labels;
  for (uint32_t n = r.range(0, 8); n > 0; --n) {
    labels.push_back({r.chance(80) ? r.below(streamSize + 1) : r.u32(), labelName(r)});
  }
  return labels;
}

// Container oddities: a fixed list first, then random directories.
Bytes oddContainer(Rng& r, uint32_t number) {
  const Bytes stream = smallStream(r);
  const auto size = static_cast<uint32_t>(stream.size());
  const Bytes data = dataBlock(stream);
  const Bytes labl = lablBlock(someLabels(r, size));
  const Bytes valid = container({data, labl});
  switch (number) {
    case 0:
      return {};
    case 1:
      return container({}, 16, 0);  // no blocks at all
    case 2:
      return container({labl});  // only LABL
    case 3:
      return container({block("ABCD", 12, {0, 0, 0, 0})});
    case 4:
      return container({data}, 16, 0);  // DATA present but not counted
    case 5:
      return container({block("DATA", 0, {0, 0, 0, 12})}, 16, 3);  // size 0: met again
    case 6:
      return container({block("LABL", 0, {0, 0, 0, 0}), data}, 16, 65535);
    case 7:
      return container({data, block("LABL", 0, {0, 0, 0, 2})}, 16, 65535);
    case 8:
      return container({data}, 16, 40);  // more blocks counted than there are
    case 9:
      return withField(valid, 20, 0xFFFFFFF0);  // DATA size far past the end
    case 10:
      return Bytes(valid.begin(), valid.begin() + 16 + 6);  // DATA head cut short
    case 11:
      return Bytes(valid.begin(), valid.begin() + 16 + 10);
    case 12:
      return withField(valid, 24, 0);  // the stream starts at the DATA tag
    case 13:
      return withField(valid, 24, 0xFFFFFFFF);
    case 14:
      return withField(valid, 24, size + 100);
    case 15:
      return withField(valid, 24, 13);
    case 16:
      return withField(valid, 8, 0);  // file size field wrong
    case 17:
      return withField(valid, 8, 0xFFFFFFFF);
    case 18:
      return container({labl, data});
    case 19:
      return container({block("JUNK", 16, Bytes(8, 0xEE)), data, block("XXXX", 8, {}), labl});
    case 20:
      return container({data, dataBlock(smallStream(r))});  // two DATA blocks
    case 21:
      return container({data, labl, lablBlock(someLabels(r, size))});
    case 22: {  // a label table counting more records than the file holds
      Bytes file = container({data, labl});
      return withField(file, 16 + data.size() + 8, 0xFFFFFFFF);
    }
    case 23: {
      Bytes file = container({data, labl});
      return withField(file, 16 + data.size() + 8, 1000);
    }
    case 24: {  // a record offset past the end
      Bytes file = container({data, lablBlock({{0, "x"}, {2, "y"}})});
      return withField(file, 16 + data.size() + 12, 0x7FFFFFF0);
    }
    case 25: {  // a record offset that wraps
      Bytes file = container({data, lablBlock({{0, "x"}, {2, "y"}})});
      return withField(file, 16 + data.size() + 16, 0xFFFFFFF8);
    }
    case 26: {  // a name length past the end
      Bytes file = container({data, lablBlock({{0, "abc"}})});
      return withField(file, 16 + data.size() + 20, 0xFFFFFFFF);
    }
    case 27: {
      Bytes file = container({data, lablBlock({{0, "abc"}})});
      return withField(file, 16 + data.size() + 20, static_cast<uint32_t>(r.range(4, 40)));
    }
    case 28: {  // the label table itself cut short
      Bytes file = container({data, lablBlock({{0, "abc"}, {1, "d"}, {3, "ef"}})});
      file.resize(16 + data.size() + 16);
      return file;
    }
    case 29:
      return withField(valid, 4, 0xFFFE0100);  // magic byte order
    case 30:
      return withField(valid, 0, 0x52534551);  // the tag in the other byte order
    default:
      break;
  }
  static const std::vector<uint16_t> headerSizes = {0,  4,  8,  12,  15,  17,  20,  24,
                                                    28, 32, 40, 100, 256, 300, 999, 65535};
  uint32_t at = number - 31;
  if (at < headerSizes.size()) {  // header sizes other than 16
    const uint16_t headerSize = headerSizes[at];
    if (headerSize >= 16 && headerSize <= 300) return container({data, labl}, headerSize);
    return withField(valid, 12, headerSize, 2);
  }
  at -= static_cast<uint32_t>(headerSizes.size());
  if (at < 16) return Bytes(valid.begin(), valid.begin() + at);  // a short header
  at -= 16;
  if (at < 16) {  // one of the first eight bytes changed
    Bytes file = valid;
    file[at % 8] ^= static_cast<uint8_t>(at < 8 ? 0x01 : r.range(1, 255));
    return file;
  }
  at -= 16;
  if (at < 2) {
    // The label work bound: LABL heads of 12 bytes in a row, each counting
    // more records than there are, so each reads the table to the end of
    // the file, which is the heads after it.
    std::vector<Bytes> blocks = {data};
    for (int i = 0; i < 1000; ++i) {
      const uint32_t count = at == 0 ? 0xFFFFFFFF : r.range(1000, 5000);
      blocks.push_back(block("LABL", 12, FileBuilder().be32(count).bytes()));
    }
    return container(blocks);
  }
  // Random directories: blocks of any kind and size in any number.
  std::vector<Bytes> blocks;
  for (uint32_t n = r.range(0, 6); n > 0; --n) {
    switch (r.below(6)) {
      case 0:
      case 1:
        blocks.push_back(dataBlock(smallStream(r), r.chance(80) ? 12 : r.below(64)));
        break;
      case 2:
        blocks.push_back(lablBlock(someLabels(r, 64)));
        break;
      case 3:
        blocks.push_back(block(r.chance(50) ? "DATA" : "LABL",
                               r.pick(std::vector<uint32_t>{0, 4, 8, 12, 13, 0xFFFFFFFF}),
                               Bytes(r.below(16), r.byte())));
        break;
      case 4:
        blocks.push_back(block("ZZZZ", r.below(40), Bytes(r.below(40), 0)));
        break;
      default: {
        Bytes junk(r.below(24));
        for (uint8_t& b : junk) b = r.byte();
        blocks.push_back(junk);
      }
    }
  }
  const int count = r.chance(70) ? -1 : static_cast<int>(r.below(65536));
  Bytes file = container(blocks, r.chance(80) ? 16 : static_cast<uint16_t>(r.below(64)), count);
  if (r.chance(20)) file.resize(r.below(static_cast<uint32_t>(file.size()) + 1));
  return file;
}

// Every command byte 0x80..0xFF amid music, with random operands: in the
// middle of the stream, at its very end, with bytes above 127, and twice.
Bytes everyCommand(Rng& r, uint32_t number) {
  const auto command = static_cast<uint8_t>(0x80 + number % 128);
  const uint32_t variant = number / 128;
  Song song;
  Shape shape;
  musicBody(song, r, shape, static_cast<int>(r.range(0, 6)));
  Bytes operands(r.range(0, 6));
  for (uint8_t& b : operands) b = variant == 2 ? static_cast<uint8_t>(r.byte() | 0x80) : r.byte();
  song.s.raw({command}).raw(operands);
  if (variant == 1) return song.file();  // the operands may run past the end
  if (variant == 3) {
    musicBody(song, r, shape, 2);
    song.s.raw({command, r.byte(), r.byte(), 0x00, 0x10});
  }
  musicBody(song, r, shape, static_cast<int>(r.range(0, 6)));
  song.s.end();
  return song.file();
}

Bytes longNumbers(Rng& r) {
  Song song;
  Shape shape;
  shape.extremePercent = 40;
  shape.overlongPercent = 10;
  musicBody(song, r, shape, static_cast<int>(r.range(5, 60)));
  switch (r.below(4)) {
    case 0:  // waits adding up past 2^32 ticks
      for (int i = 0; i < 5; ++i) song.s.note(60, 100, 0xFFFFFFFF).wait(0x7FFFFFFF);
      break;
    case 1:  // a number running into the end of the file
      song.s.raw({0x80, 0xFF, 0xFF});
      return song.file();
    case 2:  // the longest numbers on many notes, released in order
      for (int i = 0; i < 20; ++i)
        song.s.note(static_cast<uint8_t>(i), 90, 0xF0000000u + r.below(1000));
      song.s.wait(0xFFFFFFFF).wait(0x10000000);
      break;
    default:
      song.s.raw({0x80}).raw(Bytes(r.range(6, 300), 0x80)).raw({0x01});
  }
  song.s.end();
  return song.file();
}

Bytes callsAndReturns(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  Shape shape;
  const auto music = [&](int n) { musicBody(song, r, shape, n); };
  switch (number) {
    case 0:  // a return with no call pending
      s.ret();
      music(3);
      s.ret().end();
      break;
    case 1:
      s.call("sub");
      music(2);
      s.end().here("sub");
      music(3);
      s.ret();
      break;
    case 2:  // the inner call replaces the pending return
      s.call("outer").end().here("outer");
      music(2);
      s.call("inner");
      music(2);
      s.ret();
      music(2);
      s.end().here("inner");
      music(2);
      s.ret();
      break;
    case 3:  // a passage that ends its track instead of returning
      s.call("sub").note(1, 2, 3).end().here("sub");
      music(3);
      s.end();
      break;
    case 4:  // a call into an operand
      s.note(60, 100, 10).here("inside").raw({0xC0, 0x20}).call("inside").end();
      break;
    case 5:
      music(2);
      s.raw({0x8A, 0xFF, 0xFF, 0xFF}).end();  // far past the end
      break;
    case 6:
      music(2);
      s.raw({0x8A, 0x00});  // cut short
      break;
    case 7:  // the same passage from many places
      for (int i = 0; i < 200; ++i) s.call("sub").wait(r.range(0, 5));
      s.end().here("sub");
      music(4);
      s.ret();
      break;
    case 8:  // a chain of calls, each replacing the return of the one before
      for (int i = 0; i < 300; ++i)
        s.here("c" + std::to_string(i)).call("c" + std::to_string(i + 1));
      s.here("c300").ret().end();
      break;
    case 9:  // two returns in a row
      s.call("sub").end().here("sub").ret().ret().note(5, 5, 5).end();
      break;
    default:
      return flowGraph(r, {.call = 5, .jump = 1, .ret = 4, .open = 1, .end = 1, .fall = 2});
  }
  return song.file();
}

Bytes jumps(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  Shape shape;
  const auto music = [&](int n) { musicBody(song, r, shape, n); };
  switch (number) {
    case 0:
      music(2);
      s.jump("ahead");
      music(3);
      s.here("ahead");
      music(3);
      s.end();
      break;
    case 1:  // a loop point
      s.here("loop");
      music(4);
      s.jump("loop");
      music(2);
      s.end();
      break;
    case 2:  // to its own start
      music(1);
      s.here("self").jump("self");
      music(2);
      s.end();
      break;
    case 3: {  // to the command right after it: not forwards
      music(1);
      const uint32_t after = s.size() + 4;
      s.raw({0x89, static_cast<uint8_t>(after >> 16), static_cast<uint8_t>(after >> 8),
             static_cast<uint8_t>(after)});
      music(2);
      s.end();
      break;
    }
    case 4:
      s.raw({0x89, 0x7F, 0xFF, 0xFF}).end();
      break;
    case 5:  // into an operand
      s.jump("inside").note(60, 100, 10).raw({0xC1}).here("inside").raw({0x40, 0x64, 0x10}).end();
      break;
    case 6:  // a forward jump in a called passage
      s.call("sub");
      music(2);
      s.end().here("sub").jump("on");
      music(2);
      s.here("on");
      music(2);
      s.ret();
      break;
    case 7:
      for (int i = 0; i < 100; ++i) {
        s.jump("j" + std::to_string(i)).note(1, 1, 1).here("j" + std::to_string(i));
      }
      s.end();
      break;
    case 8:
      music(2);
      s.raw({0x89, 0x00, 0x00});
      break;
    default:
      return flowGraph(r, {.call = 1, .jump = 6, .ret = 1, .open = 1, .end = 1, .fall = 2});
  }
  return song.file();
}

Bytes openTracks(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  Shape shape;
  const auto music = [&](int n) { musicBody(song, r, shape, n); };
  switch (number) {
    case 0:  // lower, higher and finished slots
      s.openTrack(5, "five");
      music(2);
      s.end().here("five").openTrack(2, "two").openTrack(9, "nine");
      music(3);
      s.end().here("two");
      music(2);
      s.end().here("nine").openTrack(5, "again");
      music(2);
      s.end().here("again");
      music(2);
      s.end();
      break;
    case 1:  // slots above 15
      for (uint8_t slot : {16, 17, 0x7F, 0x80, 0xFF}) s.openTrack(slot, "t");
      music(2);
      s.end().here("t");
      music(2);
      s.end();
      break;
    case 2:  // a track opening its own slot
      s.openTrack(3, "three");
      music(2);
      s.end().here("three");
      music(3);
      s.openTrack(3, "restart");
      music(3);
      s.end().here("restart");
      music(3);
      s.end();
      break;
    case 3:  // track 0 opening itself
      music(2);
      s.openTrack(0, "zero");
      music(2);
      s.end().here("zero");
      music(2);
      s.end();
      break;
    case 4:  // two slots opening each other until the limit
      s.openTrack(1, "one").end().here("one");
      music(2);
      s.openTrack(2, "two").end().here("two");
      music(2);
      s.openTrack(1, "one").end();
      break;
    case 5:  // a chain of three
      s.openTrack(4, "a").end().here("a").openTrack(7, "b").note(50, 60, 7).end();
      s.here("b").openTrack(2, "c").wait(3).end().here("c").openTrack(4, "a").end();
      break;
    case 6:  // a later track starting track 0 again
      s.openTrack(6, "six");
      music(3);
      s.end().here("six").openTrack(0, "zero");
      music(1);
      s.end().here("zero");
      music(2);
      s.end();
      break;
    case 7:  // all sixteen, each opening the next
      for (uint8_t slot = 0; slot < 16; ++slot) {
        s.here("t" + std::to_string(slot));
        music(2);
        if (slot < 15) s.openTrack(static_cast<uint8_t>(slot + 1), "t" + std::to_string(slot + 1));
        s.end();
      }
      break;
    case 8:
      s.raw({0x88, 0x02, 0x7F, 0xFF, 0xFF}).end();  // far past the end
      break;
    case 9:
      music(1);
      s.raw({0x88, 0x02, 0x00});  // cut short
      break;
    case 10:  // the same slot opened twice before its turn
      s.openTrack(8, "x").openTrack(8, "y").end().here("x");
      music(2);
      s.end().here("y");
      music(2);
      s.end();
      break;
    case 11:  // a track that opens itself every turn, with calls between
      s.openTrack(2, "two").end().here("two").call("sub").openTrack(2, "two").end();
      s.here("sub");
      music(3);
      s.ret();
      break;
    default:
      if (number % 3 == 0) {
        return flowGraph(
            r, {.call = 1, .jump = 1, .ret = 1, .open = 6, .end = 2, .fall = 1, .maxSlot = 20});
      }
      return flowGraph(r, {.call = 1, .jump = 1, .ret = 1, .open = 5, .end = 2, .fall = 1});
  }
  return song.file();
}

Bytes labels(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  Shape shape;
  shape.labelPercent = 10;
  shape.jumpPercent = 6;
  shape.labelAtJumpPercent = 60;
  const uint32_t scheme = number % 8;
  musicBody(song, r, shape, static_cast<int>(r.range(3, 80)));
  if (scheme == 0) {  // duplicate keys: the last one set stands
    for (int i = 0; i < 3; ++i) song.labels.push_back({0, labelName(r)});
    const uint32_t key = r.below(s.size() + 1);
    song.labels.push_back({key, "first"});
    song.labels.push_back({key, "second"});
  } else if (scheme == 1) {  // at jump positions and jump targets
    song.labels.push_back({s.size(), "at the jump"});
    s.jump("target");
    musicBody(song, r, shape, 2);
    song.labels.push_back({s.size(), "at the target"});
    s.here("target");
  } else if (scheme == 2) {
    for (auto& label : song.labels) label.name.clear();
  } else if (scheme == 3) {
    for (auto& label : song.labels) label.name.append(std::string(3, '\0'));
  } else if (scheme == 4) {  // long names
    song.labels.push_back({0, std::string(r.range(16384, 20000), 'n')});
    song.labels.push_back({r.below(s.size() + 1), std::string(200, 'm')});
  } else if (scheme == 5) {  // a called passage with a label, met many times
    for (int i = 0; i < 30; ++i) s.call("passage").wait(1);
    s.end();
    song.labels.push_back({s.size(), "passage"});
    s.here("passage").note(60, 90, 20);
    song.labels.push_back({s.size(), "inside"});
    s.wait(20).ret();
  } else if (scheme == 6) {  // out of order, many, some out of the stream
    for (int i = 0; i < 500; ++i) {
      song.labels.push_back({r.chance(90) ? r.below(s.size() + 1) : r.u32(), labelName(r)});
    }
  }
  s.end();
  if (scheme == 7) {  // two LABL blocks, the second over the first
    const Bytes stream = s.build();
    std::vector<LabelRecord> second = someLabels(r, static_cast<uint32_t>(stream.size()));
    for (const auto& label : song.labels) {
      if (r.chance(30)) second.push_back({label.key, "again"});
    }
    return container({dataBlock(stream), lablBlock(song.labels), lablBlock(second)});
  }
  return song.file(true);
}

Bytes endlessLoops(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  Shape shape;
  const auto music = [&](int n) { musicBody(song, r, shape, n); };
  switch (number) {
    case 0:  // a call back to where it came from
      s.here("top");
      music(2);
      s.call("top").end();
      break;
    case 1:  // a forward jump in a passage that calls itself
      s.call("sub").end().here("sub");
      music(1);
      s.jump("on").note(1, 1, 1).here("on");
      music(1);
      s.call("sub").end();
      break;
    case 2:  // two passages calling each other
      s.call("a").end().here("a").note(60, 90, 500).call("b").end().here("b").wait(5).call("a");
      s.end();
      break;
    case 3:  // notes held when the loop is found
      s.openTrack(4, "four").end().here("four");
      for (int i = 0; i < 10; ++i) s.note(static_cast<uint8_t>(40 + i), 100, 100000);
      s.here("loop").wait(10).call("loop").end();
      break;
    default:
      return flowGraph(r, {.call = 6, .jump = 3, .ret = 2, .open = 1, .end = 1, .fall = 1});
  }
  return song.file();
}

// A passage called over and over, each call from a new place so that no
// loop is found: the work of the file grows with the calls, not its size.
Bytes calledPassage(const Bytes& passage, int calls, int tracks = 1) {
  Song song;
  StreamBuilder& s = song.s;
  for (int t = 1; t < tracks; ++t) s.openTrack(static_cast<uint8_t>(t), "track");
  for (int i = 0; i < calls; ++i) s.call("passage");
  s.end();
  if (tracks > 1) {
    s.here("track");
    for (int i = 0; i < calls; ++i) s.call("passage");
    s.end();
  }
  s.here("passage").raw(passage).ret();
  return song.file();
}

Bytes commandBound(Rng& r, uint32_t number) {
  Bytes passage;
  if (number % 2 == 0) {
    for (int i = 0; i < 1000; ++i)
      passage.insert(passage.end(), {0x80, static_cast<uint8_t>(r.range(0, 3))});
  } else {  // numbers longer than five bytes, which count as more commands
    for (int i = 0; i < 100; ++i) {
      passage.push_back(0x80);
      passage.insert(passage.end(), 19, 0x80);
      passage.push_back(0x01);
    }
  }
  return calledPassage(passage, 2000 + static_cast<int>(r.below(500)),
                       1 + static_cast<int>(number / 2) * 2);
}

Bytes eventByteBound(Rng& r, uint32_t number) {
  Bytes passage;
  if (number == 0) {  // notes held by the million
    for (int i = 0; i < 1000; ++i)
      passage.insert(passage.end(), {static_cast<uint8_t>(r.below(128)), 100, 0x40});
    return calledPassage(passage, 14000);
  }
  if (number >= 3) {  // waits so long that their releases are split by empty Text events
    for (int i = 0; i < 40; ++i) {
      const uint32_t length = number == 3 ? 0xFFFFFFFF : r.range(0x10000000, 0xFFFFFFFF);
      StreamBuilder notes;
      notes.note(static_cast<uint8_t>(r.below(128)), 100, length)
          .wait(r.range(0x10000000, 0xFFFFFFFF));
      const Bytes pair = notes.build();
      passage.insert(passage.end(), pair.begin(), pair.end());
    }
    return calledPassage(passage, 4000 + static_cast<int>(r.below(500)));
  }
  // A long label at each note passage, the calls spread over three tracks.
  Song song;
  StreamBuilder& s = song.s;
  s.openTrack(1, "track").openTrack(2, "track");
  for (int i = 0; i < 1000; ++i) s.call("passage");
  s.end().here("track");
  for (int i = 0; i < 1000; ++i) s.call("passage");
  s.end();
  song.labels.push_back({s.size(), std::string(8000 + number, 'L')});
  s.here("passage");
  for (int i = 0; i < 100; ++i) s.note(static_cast<uint8_t>(r.below(128)), 100, 2).wait(2);
  s.ret();
  return song.file();
}

Bytes logCap(Rng& r, uint32_t number) {
  Bytes passage;
  for (int i = 0; i < 1000; ++i) passage.push_back(r.pick(kUnknownCommands));
  if (number == 2) passage.insert(passage.end(), {0x60, 0x40, 0x10, 0x80, 0x10});
  return calledPassage(passage, 600 + static_cast<int>(number) * 200);
}

// Tracks of a few megabytes, which the output writes while decoding, one of
// them started again after it was written.
Bytes largeTracks(Rng& r, uint32_t number) {
  Song song;
  StreamBuilder& s = song.s;
  const int calls = 300 + static_cast<int>(r.below(100));
  s.openTrack(1, "big");
  if (number >= 1) s.openTrack(2, "big");
  s.wait(10).end().here("big");
  for (int i = 0; i < calls; ++i) s.call("passage");
  if (number == 2) s.openTrack(1, "small");  // a later slot restarts an earlier one
  if (number == 3) s.openTrack(2, "small");  // a slot restarts itself
  if (number == 4) s.openTrack(1, "big");
  s.end().here("small").note(60, 60, 60).wait(60).end().here("passage");
  for (int i = 0; i < 500; ++i) {
    s.note(static_cast<uint8_t>(r.below(128)), 100, number == 5 ? 3000 : 2).wait(3);
  }
  s.ret();
  return song.file();
}

Bytes truncated(Rng& r) {
  Bytes file = r.chance(70) ? randomSong(r) : flowGraph(r, {});
  const auto size = static_cast<uint32_t>(file.size());
  file.resize(r.chance(20) ? r.below(std::min<uint32_t>(size, 48)) : r.below(size));
  return file;
}

Bytes mutated(Rng& r) {
  Bytes file = r.chance(60) ? randomSong(r) : flowGraph(r, {});
  for (uint32_t n = r.range(1, 8); n > 0; --n) {
    // Mostly in the stream: bytes inserted or removed before it, or a
    // broken tag, leave nothing but a refused file.
    const auto size = static_cast<uint32_t>(file.size());
    const uint32_t from = r.chance(5) || size <= kStreamStart ? 0 : kStreamStart;
    const uint32_t at = from + r.below(size - from);
    const uint32_t roll = r.below(10);
    if (roll < 6) {
      file[at] = r.byte();
    } else if (roll < 8) {
      file[at] ^= static_cast<uint8_t>(1u << r.below(8));
    } else if (roll < 9) {
      file.insert(file.begin() + at, r.byte());
    } else if (file.size() > 1) {
      file.erase(file.begin() + at);
    }
  }
  return file;
}

struct Kind {
  std::string name;
  uint32_t count;
  std::function<Bytes(Rng&, uint32_t)> make;
};

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: make_corpus <output folder> [<fuzz regressions folder>]\n", stderr);
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::vector<Kind> kinds = {
      {"music", 700, [](Rng& r, uint32_t) { return randomSong(r); }},
      {"longnum", 80, [](Rng& r, uint32_t) { return longNumbers(r); }},
      {"command", 512, everyCommand},
      {"callret", 130, callsAndReturns},
      {"jump", 130, jumps},
      {"tracks", 170, openTracks},
      {"labels", 200, labels},
      {"container", 200, oddContainer},
      {"endless", 80, endlessLoops},
      {"truncated", 320, [](Rng& r, uint32_t) { return truncated(r); }},
      {"mutated", 420, [](Rng& r, uint32_t) { return mutated(r); }},
      {"large", 6, largeTracks},
      {"bound-commands", 4, commandBound},
      {"bound-events", 5, eventByteBound},
      {"bound-log", 3, logCap},
  };
  int written = 0;
  for (const Kind& kind : kinds) {
    for (uint32_t i = 0; i < kind.count; ++i) {
      Rng r(seedOf(kind.name, i));
      char name[64];
      std::snprintf(name, sizeof name, "%s-%04u.rseq", kind.name.c_str(), i);
      writeFile(folder / name, kind.make(r, i));
      ++written;
    }
  }
  // Output names from names without an extension, with several dots, and
  // one that is the input itself.
  Rng r(seedOf("names", 0));
  for (const char* name : {"names-plain", "names.a.b.rseq", "names-dot.", "names-self.mid"}) {
    writeFile(folder / name, randomSong(r));
    ++written;
  }
  if (argc == 3) {
    std::vector<std::filesystem::path> regressions;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
      if (entry.is_regular_file() && entry.path().filename() != "README.md") {
        regressions.push_back(entry.path());
      }
    }
    std::sort(regressions.begin(), regressions.end());
    for (const auto& path : regressions) {
      std::ifstream in(path, std::ios::binary);
      Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.empty()) continue;
      writeFile(folder / ("regress-" + path.filename().string()),
                Bytes(bytes.begin() + 1, bytes.end()));
      ++written;
    }
  }
  std::printf("%d\n", written);
  return 0;
}
