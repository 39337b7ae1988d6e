// The state of one track slot while its commands are decoded: its timing, its
// pending note releases and the body of its MTrk chunk. Plain data; the event
// writers (event_writer.h) and note timing (note_timing.h) keep it consistent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "midi/byte_buffer.h"

namespace tonvert {

// A note that sounds until its release at `endTick`: trackTime at the
// note-on plus its length, mod 2^32. No default values: storage for
// hundreds of thousands is not filled before it is written.
struct HeldNote {
  uint32_t endTick;
  uint32_t note;
};

// Lists of notes, which can be hundreds of thousands long.
using NoteList = std::vector<HeldNote, StorageAllocator<HeldNote>>;

// A note of the held region (below), with its place among the region's
// notes that breaks endTick ties: `sequence` rises with note-on order.
struct PendingRelease {
  uint32_t note;
  uint32_t endTick;
  uint32_t sequence;
};

// The notes a track holds, each struck after all in the lists before it:
// - `held`, the held region: notes held over an earlier wait, a min-heap on
//   (endTick, sequence), or sorted latest first when `heldSorted`;
// - `bag`: notes moved there, in note-on order, by waits that released none
//   of them; its earliest and latest ends are `bagEarliestEnd` and
//   `bagLatestEnd`;
// - `struckSinceWait`: in note-on order.
// A wait touches the bag only when some note in it is due: it then sorts the
// bag once, releases in merged order and moves the rest into the region. So
// a wait costs O(1) per note struck before it plus O(log n) per note it
// releases, whatever order the end ticks come in; and a note costs 8 bytes
// until it enters the region, which only such waits make it do.
struct PendingReleases {
  std::vector<PendingRelease, StorageAllocator<PendingRelease>> held;
  bool heldSorted = false;
  uint32_t nextSequence = 0;  // of the next note to enter the region
  NoteList bag;
  uint32_t bagEarliestEnd = UINT32_MAX;
  uint32_t bagLatestEnd = 0;
  NoteList struckSinceWait;
  std::vector<uint32_t> sortCounts;

  // Keeps the bag's ends up to date as a note with this end joins it.
  void widenBag(uint32_t endTick) {
    bagEarliestEnd = std::min(bagEarliestEnd, endTick);
    bagLatestEnd = std::max(bagLatestEnd, endTick);
  }
  void emptyBag() {
    bag.clear();
    bagEarliestEnd = UINT32_MAX;
    bagLatestEnd = 0;
  }

  size_t size() const { return held.size() + bag.size() + struckSinceWait.size(); }
  bool heldOverWait() const { return !held.empty() || !bag.empty(); }
  bool empty() const { return size() == 0; }
  void clear() {
    held.clear();
    heldSorted = false;
    nextSequence = 0;
    emptyBag();
    struckSinceWait.clear();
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
  ByteBuffer eventBytes;      // the MTrk chunk body, after the bytes settled
  uint64_t settledBytes = 0;  // of the body, handed to a TrackSink (track_sink.h)
};

}  // namespace tonvert
