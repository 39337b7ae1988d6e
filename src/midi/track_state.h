// The state of one track slot while its commands are decoded: its timing, its
// held notes and the body of its MTrk chunk. Plain data; the event writers
// (event_writer.h) and note timing (note_timing.h) keep it consistent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "midi/byte_buffer.h"

namespace tonvert {

// A note that sounds until `endTick`: trackTime at the note-on plus its length.
struct HeldNote {
  uint32_t endTick;
  uint32_t note;
};

// A held note in the heap: its end tick in the high half of `key`, and in
// the low half its order, which rises with note-on order.
struct QueuedNote {
  uint64_t key;
  uint32_t note;
  uint32_t endTick() const { return static_cast<uint32_t>(key >> 32); }
};

// The notes a track holds, how note_timing.h orders their releases. Every
// note of `queue` was struck before every note of `notes`.
struct PendingReleases {
  // In note-on order; the first `heldOver` were held over the last wait.
  Buffer<HeldNote> notes;
  size_t heldOver = 0;
  uint32_t earliest = UINT32_MAX;  // the earliest end in `notes`
  uint32_t nextDue = UINT32_MAX;   // the earliest end of all
  // A min-heap on the keys of the notes that outlasted a wait that released
  // some of the notes held with them.
  Buffer<QueuedNote> queue;
  uint32_t nextOrder = 0;
  Buffer<HeldNote> sortRoom;  // for the radix sort of `notes`

  size_t size() const { return notes.size() + queue.size(); }
  void clear() {
    notes.clear();
    heldOver = 0;
    earliest = nextDue = UINT32_MAX;
    queue.clear();
    nextOrder = 0;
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
