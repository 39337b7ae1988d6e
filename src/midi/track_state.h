// What the MIDI writer keeps of one track slot: its clock, its held notes
// and the body of its MTrk chunk. Where the track reads its commands is the
// decoder's own. The event writers (event_writer.h) keep it consistent.
#pragma once

#include <cstdint>

#include "midi/byte_buffer.h"
#include "midi/held_notes.h"

namespace tonvert {

struct TrackState {
  uint8_t index = 0;               // slot number 0 to 15, also the MIDI channel
  bool bendRangeSelected = false;  // RPN 0/0 selected by this track's events
  uint32_t pendingDelta = 0;       // ticks since the last event was appended
  uint32_t trackTime = 0;          // ticks since the track was started
  HeldNotes heldNotes;
  ByteBuffer eventBytes;  // the MTrk chunk body

  // Empty, with its clock at 0, as a track starts; keeps the storage.
  void reset() {
    bendRangeSelected = false;
    pendingDelta = trackTime = 0;
    heldNotes.clear();
    eventBytes.clear();
  }
  // As reset, and the storage of each buffer is kept only if it is `bytes` or less.
  void resetKeeping(size_t bytes) {
    reset();
    heldNotes.clearKeeping(bytes);
    eventBytes.clearKeeping(bytes);
  }
};

}  // namespace tonvert
