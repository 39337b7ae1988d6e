// Standard MIDI File assembly: a format-1 header chunk with division 96, then
// one MTrk chunk per track slot whose event buffer holds bytes, in slot order.
#pragma once

#include <cstdint>
#include <span>

#include "common/limits.h"
#include "midi/output.h"
#include "midi/track_state.h"

namespace tonvert {

// The size of the file the tracks make.
uint64_t midiFileSize(std::span<const TrackState> tracks);

// Writes the file into `output` (the track bodies are not copied) and
// commits it.
Outcome writeMidiFile(std::span<const TrackState> tracks, Output& output);

}  // namespace tonvert
