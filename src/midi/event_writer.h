// Event writers: each appends one or more events to a track's `eventBytes`.
// Every event is the track's `pendingDelta` as delta time (after which
// `pendingDelta` is 0), then the event with its own status byte; running
// status is never used. Data bytes never have bit 7 set: a controller value,
// data-entry value or velocity above 127 is clamped to 127.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "midi/track_state.h"

namespace tonvert {

// Appends the variable-length quantity of `value` (one to five bytes, most
// significant group first). Leaves `pendingDelta` unchanged.
void writeVarLen(std::vector<uint8_t>& out, uint32_t value);
inline void writeVarLen(TrackState& track, uint32_t value) { writeVarLen(track.eventBytes, value); }

// Appends `pendingDelta` as a delta time and sets it to 0. A delta above the
// four-byte limit of a Standard MIDI File is split: empty Text events with
// delta 0x0FFFFFFF come first until the rest fits.
void writeDeltaTime(TrackState& track);

void writeControlChange(TrackState& track, uint8_t controller, uint8_t value);
void writeVolume(TrackState& track, uint8_t value);
void writePan(TrackState& track, uint8_t value);
void writeExpression(TrackState& track, uint8_t value);
void writeProgramChange(TrackState& track, uint8_t program);
// bend -128..127 maps to 8192 + 64 * bend on the 14-bit scale.
void writePitchBend(TrackState& track, int8_t bend);
// Selects RPN 0/0 (unless this track already has) and sets its data entry.
void writeBendRange(TrackState& track, uint8_t range);
// Selects an NRPN and sets its data entry; the track's RPN selection is lost.
void writeNrpn(TrackState& track, uint8_t parameterMsb, uint8_t parameterLsb, uint8_t value);
// tempo in quarter notes per minute; 0 to 3 give the slowest tempo, 0xFFFFFF us.
void writeTempo(TrackState& track, uint32_t tempo);
void writeMarker(TrackState& track, std::string_view text);

// The longest marker text whose length still fits a four-byte quantity.
inline constexpr uint32_t kMaxMarkerLength = 0x0FFFFFFF;

}  // namespace tonvert
