// Standard MIDI File assembly: a format-1 header chunk with division 96, then
// one MTrk chunk per track slot whose event buffer holds bytes, in slot order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/track_state.h"

namespace tonvert {

inline constexpr uint16_t kTicksPerQuarterNote = 96;

// Replaces the contents of `out` with the whole file, of slots none of whose
// bytes were settled. The slots are unchanged.
void writeMidiFile(std::span<const TrackState> tracks, std::vector<uint8_t>& out);

// The bytes of a track's MTrk body: those settled and those in its buffer.
uint64_t bodySize(const TrackState& track);

// The same file as pieces to be written one after another, so that the track
// bodies need not be copied: the header chunk, then each MTrk chunk's head and
// the track's `eventBytes`. `heads` receives the header and the chunk heads;
// the pieces refer to it and to the tracks. Where bytes of a body were
// settled (track_sink.h), its piece holds only the rest: they belong between
// the chunk's head and it.
void midiFilePieces(std::span<const TrackState> tracks, std::vector<uint8_t>& heads,
                    std::vector<std::span<const uint8_t>>& pieces);

}  // namespace tonvert
