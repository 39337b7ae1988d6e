// The state of one track slot while its commands are decoded: its timing, its
// pending note releases and the body of its MTrk chunk. Plain data; the event
// writers (event_writer.h) and note timing (note_timing.h) keep it consistent.
#pragma once

#include <cstdint>
#include <vector>

namespace tonvert {

// One scheduled note release: the note-on of `note` ends at `endTick`.
struct PendingRelease {
  uint32_t note = 0;
  uint32_t endTick = 0;   // trackTime at the note-on plus its length, mod 2^32
  uint32_t sequence = 0;  // note-on order within the track, breaks endTick ties
};

// The notes a track holds. Releases left over from the last wait are kept in a
// min-heap on (endTick, sequence); notes struck since then wait in note-on
// order until the next wait merges them in. A wait costs O(log n) per note it
// touches instead of a sort of everything held.
struct PendingReleases {
  std::vector<PendingRelease> heldOverWait;  // heap ordered by laterRelease()
  std::vector<PendingRelease> struckSinceWait;
  uint32_t nextSequence = 0;

  bool empty() const { return heldOverWait.empty() && struckSinceWait.empty(); }
  void clear() {
    heldOverWait.clear();
    struckSinceWait.clear();
    nextSequence = 0;
  }
};

struct TrackState {
  uint8_t index = 0;  // slot number 0 to 15, also the MIDI channel
  bool active = false;
  bool bendRangeSelected = false;  // RPN 0/0 selected by this track's events
  uint32_t pendingDelta = 0;       // ticks since the last event was appended
  uint32_t readOffset = 0;         // file offset where the track starts or resumes
  uint32_t trackTime = 0;          // ticks since the track was started
  uint32_t returnOffset = 0;       // file offset to resume at after a call; 0: none
  PendingReleases pendingReleases;
  std::vector<uint8_t> eventBytes;  // the MTrk chunk body
};

}  // namespace tonvert
