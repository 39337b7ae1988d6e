// Standard MIDI File assembly: a format-1 header chunk with division 96, then
// one MTrk chunk per track slot whose event buffer holds bytes, in slot order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/limits.h"
#include "midi/output.h"
#include "midi/track_state.h"

namespace tonvert {

// The tracks a regular file takes as they end are those of this size or
// more: smaller ones cost a write each for little memory.
inline constexpr uint64_t kStreamedTrackBytes = uint64_t{1} << 18;

// The size of the file the tracks make.
uint64_t midiFileSize(std::span<const TrackState> tracks);

// Writes a decoding's file into `output`. A track of output.streamsFrom()
// bytes or more is put with its chunk head when it ends (trackEnded), at the
// place it has when the tracks end in slot order and no slot starts again,
// as most do, and its storage is given back: the process never holds a whole
// file. finish() puts the rest at their places: a streamed chunk elsewhere
// read back and moved there, then the header and the tracks held; the file
// is cut to its size when committed.
class MidiFileWriter {
 public:
  explicit MidiFileWriter(Output& output) : output_(output), streamsFrom_(output.streamsFrom()) {}
  // The decoder's: `track` has ended; were its slot to start again, that
  // track would end too, and replace it.
  void trackEnded(TrackState& track);
  // The file of `tracks` as they ended (the bodies held are not copied),
  // committed.
  Outcome finish(std::span<const TrackState> tracks);

 private:
  // Copies `size` bytes of the file from `from` to `to`, a piece at a time;
  // the two do not overlap.
  bool move(uint64_t from, uint64_t to, uint64_t size);

  struct Streamed {
    uint64_t at = 0;    // where its chunk was put
    uint64_t size = 0;  // the chunk's, head included; 0: the track is held in its slot
  };
  Output& output_;
  const uint64_t streamsFrom_;
  std::array<Streamed, kTrackSlots> streamed_{};
  uint64_t next_ = 14;  // past the header and the chunks of the tracks ended so far
  uint64_t end_ = 0;    // past the chunks put
  bool failed_ = false;
};

// The file of `tracks` put whole into `output` and committed.
Outcome writeMidiFile(std::span<const TrackState> tracks, Output& output);

}  // namespace tonvert
