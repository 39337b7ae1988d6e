// Note timing: a note-on schedules its release; waits write the releases that
// fall due, in ascending end tick (ties in note-on order), each at its own
// tick; finishing a track releases what is still held and ends the chunk.
// All tick arithmetic wraps modulo 2^32.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/event_writer.h"
#include "midi/track_state.h"

namespace tonvert {

namespace detail {

// Grows eightfold: held notes can be hundreds of thousands, and each growth
// copies them into untouched memory.
void growReleases(std::vector<PendingRelease>& releases, size_t extra);
inline void makeRoom(std::vector<PendingRelease>& releases, size_t extra) {
  if (releases.capacity() - releases.size() < extra) growReleases(releases, extra);
}

inline void writeRelease(TrackState& track, uint32_t note) {
  writeTimedEvent(track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                                static_cast<uint8_t>(note), 0x00});
}

// advanceTime in every case.
void advanceTimeInGeneral(TrackState& track, uint32_t ticks);

}  // namespace detail

// Note-on now; the release is due at trackTime + length.
inline void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeTimedEvent(
      track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                    static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F)});
  PendingReleases& releases = track.pendingReleases;
  detail::makeRoom(releases.struckSinceWait, 1);
  releases.struckSinceWait.push_back({note, track.trackTime + length, releases.nextSequence++});
}

// Lets `ticks` pass, writing every release due by the end of the wait.
inline void advanceTime(TrackState& track, uint32_t ticks) {
  // Inline, the common case in music: nothing held over, and no note or one
  // that ends within this wait struck since the last.
  PendingReleases& r = track.pendingReleases;
  if (!r.heldOverWait.empty() || r.struckSinceWait.size() > 1) {
    return detail::advanceTimeInGeneral(track, ticks);
  }
  uint32_t remaining = ticks;
  if (!r.struckSinceWait.empty()) {
    const PendingRelease due = r.struckSinceWait[0];
    if (due.endTick > track.trackTime + ticks) return detail::advanceTimeInGeneral(track, ticks);
    r.struckSinceWait.clear();
    const uint32_t sinceNow = due.endTick - track.trackTime;
    track.pendingDelta += sinceNow;
    detail::writeRelease(track, due.note);
    track.trackTime = due.endTick;
    remaining -= sinceNow;
  }
  track.trackTime += remaining;
  track.pendingDelta += remaining;
}

// Releases every held note at the current time (those held over the last wait
// in end tick order, then those struck since in note-on order), appends End of
// Track and clears `active`.
void finishTrack(TrackState& track);

}  // namespace tonvert
