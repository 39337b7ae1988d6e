// Note timing: a note-on schedules its release; a wait writes the releases
// that fall due by its end, in ascending end tick as unsigned numbers (ties in
// note-on order), each at its own tick; finishing a track releases what is
// still held at the current time and ends the chunk. Tick arithmetic wraps
// modulo 2^32.
//
// Cost: O(1) per note-on and per wait that releases nothing, and O(log n)
// per note released, amortised, whatever order the end ticks come in. A note
// is sorted once (by radix, linear) in the first wait that releases any of
// the notes held with it, and only those that outlast that wait enter a
// heap. So the commonest case of music, notes that all end within the wait
// after them, never touches the heap.
#pragma once

#include <algorithm>
#include <cstdint>

#include "midi/event_writer.h"
#include "midi/track_state.h"

namespace tonvert {

// Writes the releases due by `waitEnd` (PendingReleases::nextDue is).
void releaseDue(TrackState& track, uint32_t waitEnd);

// The release of `note` at `endTick`, which the clock moves to.
inline void writeRelease(TrackState& track, uint32_t endTick, uint32_t note) {
  track.pendingDelta += endTick - track.trackTime;
  track.trackTime = endTick;
  writeEvent(track, 0x90 | track.index, note, 0x00);
}

// A note-on now, its release due at trackTime + length.
inline void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeEvent(track, 0x90 | track.index, note, dataByte(velocity));
  PendingReleases& r = track.pendingReleases;
  const uint32_t endTick = track.trackTime + length;
  r.notes.push_back({endTick, note});
  r.earliest = std::min(r.earliest, endTick);
  r.nextDue = std::min(r.nextDue, endTick);
}

// Lets `ticks` pass, writing every release due by the end of the wait.
inline void advanceTime(TrackState& track, uint32_t ticks) {
  PendingReleases& r = track.pendingReleases;
  const uint32_t waitEnd = track.trackTime + ticks;
  if (r.nextDue <= waitEnd) {
    if (r.notes.size() == 1 && r.queue.empty()) {
      // The commonest case of music: the one note held, due.
      writeRelease(track, r.nextDue, r.notes[0].note);
      r.notes.clear();
      r.earliest = r.nextDue = UINT32_MAX;
    } else {
      releaseDue(track, waitEnd);
    }
  }
  track.pendingDelta += waitEnd - track.trackTime;
  track.trackTime = waitEnd;
  r.heldOver = r.notes.size();
}

// Releases every held note at the current time (those held over the last
// wait in end tick order, then those struck since in note-on order), appends
// End of Track and clears `active`.
void finishTrack(TrackState& track);

}  // namespace tonvert
