#include "workloads.h"

#include <algorithm>
#include <random>
#include <string>

#include "support/rseq_builder.h"

namespace tonvert::bench {
namespace {

using testing::buildRseq;
using testing::LabelRecord;
using testing::StreamBuilder;

uint32_t pick(std::mt19937& rng, uint32_t low, uint32_t high) {
  return std::uniform_int_distribution<uint32_t>(low, high)(rng);
}

// Volume, pan, expression or pitch bend, or nothing one time in five.
void maybeController(StreamBuilder& s, std::mt19937& rng) {
  const auto value = static_cast<uint8_t>(pick(rng, 0, 127));
  switch (pick(rng, 0, 4)) {
    case 0:
      s.volume(value);
      break;
    case 1:
      s.pan(value);
      break;
    case 2:
      s.raw({0xD5, value});  // expression
      break;
    case 3:
      s.raw({0xC4, value});  // pitch bend
      break;
    default:
      break;
  }
}

// A few beats of one voice, sometimes with a second note, and a controller
// change now and then; every note ends before the next one starts.
void phrase(StreamBuilder& s, std::mt19937& rng, uint8_t lowNote) {
  const uint32_t notes = pick(rng, 3, 8);
  for (uint32_t i = 0; i < notes; ++i) {
    const auto note = static_cast<uint8_t>(lowNote + pick(rng, 0, 24));
    const uint32_t length = 24 * pick(rng, 1, 4);
    s.note(note, static_cast<uint8_t>(pick(rng, 60, 127)), length - 2);
    if (pick(rng, 0, 3) == 0) s.note(static_cast<uint8_t>(note + 4), 80, length - 2);
    s.wait(length);
  }
  maybeController(s, rng);
}

// Single notes and chords of two to four notes of random lengths, with waits
// of 12 to 96 ticks between them, so that most notes sound on after the next
// ones start and are released by a later wait.
void musicPhrase(StreamBuilder& s, std::mt19937& rng, uint8_t lowNote) {
  constexpr uint8_t kChord[] = {0, 4, 7, 12};
  const uint32_t steps = pick(rng, 4, 12);
  for (uint32_t i = 0; i < steps; ++i) {
    const auto root = static_cast<uint8_t>(lowNote + pick(rng, 0, 24));
    const uint32_t voices = pick(rng, 0, 2) == 0 ? pick(rng, 2, 4) : 1;
    for (uint32_t v = 0; v < voices; ++v) {
      s.note(static_cast<uint8_t>(root + kChord[v]), static_cast<uint8_t>(pick(rng, 60, 127)),
             pick(rng, 12, 384));
    }
    s.wait(12 * pick(rng, 1, 8));
    if (pick(rng, 0, 3) == 0) maybeController(s, rng);
  }
  maybeController(s, rng);
}

void trackHead(StreamBuilder& s, std::mt19937& rng, int slot) {
  s.program(static_cast<uint8_t>(pick(rng, 0, 127)));
  s.volume(static_cast<uint8_t>(pick(rng, 70, 120)));
  s.pan(static_cast<uint8_t>(pick(rng, 0, 127)));
  if (slot == 0) s.tempo(static_cast<uint16_t>(pick(rng, 80, 160)));
}

std::string trackName(int slot) { return "track" + std::to_string(slot); }

// A note whose length takes four bytes whatever its value.
void noteWithLength4(StreamBuilder& s, uint8_t note, uint32_t length) {
  s.raw({note, 100, static_cast<uint8_t>(0x80 | (length >> 21)),
         static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7F)),
         static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7F)), static_cast<uint8_t>(length & 0x7F)});
}

// The layout of bigSequence, with phrases of `phrase`.
std::vector<uint8_t> longSequence(uint64_t streamBytes, uint32_t seed,
                                  void (*phrase)(StreamBuilder&, std::mt19937&, uint8_t)) {
  constexpr int kPassages = 64;
  constexpr int kPhrasesPerCall = 4;
  constexpr int kPhrasesPerLabel = 64;
  std::mt19937 rng(seed);
  StreamBuilder s;
  std::vector<LabelRecord> labels;
  auto label = [&](const std::string& name) {
    s.here(name);
    labels.push_back({s.offsetOf(name), name});
  };

  for (int slot = 1; slot < 16; ++slot) s.openTrack(static_cast<uint8_t>(slot), trackName(slot));
  s.jump(trackName(0));
  for (int p = 0; p < kPassages; ++p) {
    label("passage " + std::to_string(p));
    phrase(s, rng, 48);
    phrase(s, rng, 60);
    s.ret();
  }

  // The first 15 tracks end well inside the first 16 MiB.
  const uint64_t shortTrack = std::min<uint64_t>(streamBytes / 16, (14u << 20) / 15);
  for (int slot = 0; slot < 16; ++slot) {
    s.here(trackName(slot));
    const uint64_t end = slot < 15 ? s.size() + shortTrack : streamBytes;
    trackHead(s, rng, slot);
    const auto lowNote = static_cast<uint8_t>(36 + 2 * slot);
    for (uint64_t n = 1; s.size() + 1 < end; ++n) {
      if (n % kPhrasesPerLabel == 0) label(trackName(slot) + " bar " + std::to_string(n));
      phrase(s, rng, lowNote);
      if (n % kPhrasesPerCall == 0) {
        s.call("passage " + std::to_string(pick(rng, 0, kPassages - 1)));
      }
    }
    s.end();
  }
  return buildRseq(s.build(), labels);
}

}  // namespace

std::vector<uint8_t> batchSequence(uint32_t seed) {
  constexpr uint32_t kLongestPhrase = 66;  // 8 beats of 8 bytes, then a controller
  std::mt19937 rng(seed);
  const int tracks = static_cast<int>(pick(rng, 1, 16));
  // Each track may end up to one phrase short of its share.
  const uint32_t fileSize = pick(rng, 1024 + kLongestPhrase * tracks, 4096);
  // Header, block heads and the open-track commands take the rest.
  const uint32_t perTrack = (fileSize - 40 - 5 * (tracks - 1)) / tracks;
  StreamBuilder s;
  for (int slot = 1; slot < tracks; ++slot)
    s.openTrack(static_cast<uint8_t>(slot), trackName(slot));
  for (int slot = 0; slot < tracks; ++slot) {
    if (slot > 0) s.here(trackName(slot));
    const uint32_t end = s.size() + perTrack - 12;
    trackHead(s, rng, slot);
    const auto lowNote = static_cast<uint8_t>(pick(rng, 30, 70));
    while (s.size() + kLongestPhrase < end) phrase(s, rng, lowNote);
    s.end();
  }
  return buildRseq(s.build());
}

std::vector<uint8_t> bigSequence(uint64_t streamBytes) {
  return longSequence(streamBytes, 20261218, phrase);
}

std::vector<uint8_t> randomMusicSequence(uint64_t streamBytes) {
  return longSequence(streamBytes, 20261219, musicPhrase);
}

std::vector<uint8_t> heldNotesSequence(HeldShape shape, uint32_t notes) {
  std::mt19937 rng(20240601);
  StreamBuilder s;
  switch (shape) {
    case HeldShape::kLongNotesThenShortWaits:
      for (uint32_t i = 0; i < notes; ++i) {
        noteWithLength4(s, static_cast<uint8_t>(i % 128), pick(rng, 1u << 22, (1u << 23) - 1));
      }
      for (uint32_t i = 0; i < notes; ++i) s.wait(1);
      break;
    case HeldShape::kRandomFarEndsThenLongWait:
      for (uint32_t i = 0; i < notes; ++i) {
        noteWithLength4(s, static_cast<uint8_t>(i % 128), pick(rng, 1u << 26, (1u << 27) - 1));
        s.wait(1);
      }
      s.wait((1u << 28) - 1);  // past every end tick; four bytes
      break;
    case HeldShape::kAlternating:
      for (uint32_t i = 0; i < notes; ++i) {
        noteWithLength4(s, static_cast<uint8_t>(i % 64), pick(rng, 1, 400'000));
        s.note(static_cast<uint8_t>(64 + i % 64), 100, 1);
        s.wait(1);
      }
      break;
  }
  s.end();
  return buildRseq(s.build());
}

std::vector<uint8_t> benignNotesSequence(HeldShape shape, uint32_t notes) {
  StreamBuilder s;
  for (uint32_t i = 0; i < notes; ++i) {
    if (shape == HeldShape::kAlternating) {
      noteWithLength4(s, static_cast<uint8_t>(i % 64), 1);
      s.note(static_cast<uint8_t>(64 + i % 64), 100, 1);
    } else {
      noteWithLength4(s, static_cast<uint8_t>(i % 128), 1);
    }
    s.wait(1);
  }
  if (shape == HeldShape::kRandomFarEndsThenLongWait) s.raw({0x80, 0x80, 0x80, 0x80, 0x01});
  s.end();
  return buildRseq(s.build());
}

std::vector<uint8_t> labelsEverywhereSequence(uint32_t commands, uint32_t calls, bool labelled) {
  StreamBuilder s;
  std::vector<LabelRecord> labels;
  s.jump("calls");  // four bytes: the passage starts at an even offset
  s.here("passage");
  for (uint32_t i = 0; i < commands; ++i) {
    s.wait(1);
    if (labelled) labels.push_back({s.size() - 1, "L"});
  }
  s.ret();
  s.here("calls");
  for (uint32_t i = 0; i < calls; ++i) s.call("passage");
  s.end();
  return buildRseq(s.build(), labels);
}

std::vector<uint8_t> unknownCommandsSequence(uint32_t count) {
  // Bytes above 0x7F that no command uses.
  constexpr uint8_t kUnknown[] = {0x82, 0x9B, 0xA7, 0xBC, 0xDE, 0xE2, 0xF0};
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = kUnknown[i % std::size(kUnknown)];
  StreamBuilder s;
  s.raw(bytes).end();
  return buildRseq(s.build());
}

}  // namespace tonvert::bench
