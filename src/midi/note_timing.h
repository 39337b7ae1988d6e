// Note timing: a note-on schedules its release; waits write the releases that
// fall due, in ascending end tick (ties in note-on order), each at its own
// tick; finishing a track releases what is still held and ends the chunk.
// All tick arithmetic wraps modulo 2^32.
#pragma once

#include <cstdint>

#include "midi/track_state.h"

namespace tonvert {

// Note-on now; the release is due at trackTime + length.
void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length);

// Lets `ticks` pass, writing every release due by the end of the wait.
void advanceTime(TrackState& track, uint32_t ticks);

// Releases every held note at the current time (those held over the last wait
// in end tick order, then those struck since in note-on order), appends End of
// Track and clears `active`.
void finishTrack(TrackState& track);

}  // namespace tonvert
