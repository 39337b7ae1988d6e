// What a conversion can tell of a sequence beyond its MIDI file, gathered
// only when a caller asks (tonvert::inspect): the container's blocks and,
// per slot, where its last run started, how it ended and where its loop
// lies. The conversion is given nullptr and gathers nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/limits.h"

namespace tonvert {

enum class TrackEnd : uint8_t { kNone, kEnd, kLoop, kEndlessLoop, kCutShort, kWorkLimit };

struct TrackFacts {
  uint32_t start = 0;  // stream offset of its last start
  TrackEnd end = TrackEnd::kNone;
  bool loops = false;  // ticks where --loop-markers writes loopStart and loopEnd
  uint64_t loopStart = 0;
  uint64_t loopEnd = 0;
};

struct BlockFacts {
  uint32_t tag;  // its four bytes, little-endian
  uint64_t offset;
  uint32_t size;
};

struct SequenceFacts {
  std::vector<BlockFacts> blocks;
  std::array<TrackFacts, kTrackSlots> tracks{};
};

}  // namespace tonvert
