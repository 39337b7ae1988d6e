// A track slot for the unit tests of the MIDI writer: active, on channel
// `index`, with `pendingDelta` ticks waiting for its next event.
#pragma once

#include <cstdint>

#include "midi/track_state.h"

namespace tonvert::testing {

inline TrackState makeTrack(uint8_t index = 0, uint32_t pendingDelta = 0) {
  TrackState track;
  track.index = index;
  track.active = true;
  track.pendingDelta = pendingDelta;
  return track;
}

}  // namespace tonvert::testing
