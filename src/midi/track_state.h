// The state of one track slot while its commands are decoded: its timing, its
// pending note releases and the body of its MTrk chunk. Plain data; the event
// writers (event_writer.h) and note timing (note_timing.h) keep it consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/byte_buffer.h"

namespace tonvert {

// One scheduled note release: the note-on of `note` ends at `endTick`.
struct PendingRelease {
  uint32_t note = 0;
  uint32_t endTick = 0;   // trackTime at the note-on plus its length, mod 2^32
  uint32_t sequence = 0;  // note-on order within the track, breaks endTick ties
};

// The notes a track holds. Notes struck since the last wait stay in note-on
// order. Those held over an earlier wait are in `heldOverWait`: its first
// `heldSize` entries are the held region, a min-heap on (endTick, sequence),
// or sorted latest first when `heldSorted`; after them an unsorted bag of
// notes moved there by waits that released none of them, whose earliest end
// is `bagEarliestEnd`. A wait touches the bag only when some note in it is
// due: it then sorts the bag once and releases in merged order. So a wait
// costs O(1) per note struck before it plus O(log n) per note it releases,
// whatever order the end ticks come in.
struct PendingReleases {
  std::vector<PendingRelease> heldOverWait;
  size_t heldSize = 0;
  bool heldSorted = false;
  uint32_t bagEarliestEnd = UINT32_MAX;
  std::vector<PendingRelease> struckSinceWait;
  std::vector<PendingRelease> scratch;  // the sort buffer, then the bag while a wait merges it
  uint32_t nextSequence = 0;

  bool empty() const { return heldOverWait.empty() && struckSinceWait.empty(); }
  void clear() {
    heldOverWait.clear();
    heldSize = 0;
    heldSorted = false;
    bagEarliestEnd = UINT32_MAX;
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
  ByteBuffer eventBytes;  // the MTrk chunk body
};

}  // namespace tonvert
