// Standard MIDI File assembly: a format-1 header chunk with division 96, then
// one MTrk chunk per track slot whose event buffer holds bytes, in slot order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/track_state.h"

namespace tonvert {

inline constexpr uint16_t kTicksPerQuarterNote = 96;

// The file as pieces to be written one after another, so that the track
// bodies need not be copied: the header chunk, then each MTrk chunk's head
// and the track's `eventBytes`. `heads` receives the header and the chunk
// heads; the pieces refer to it and to the tracks, which stay unchanged.
void midiFilePieces(std::span<const TrackState> tracks, std::vector<uint8_t>& heads,
                    std::vector<std::span<const uint8_t>>& pieces);

}  // namespace tonvert
