// Event writers: each appends one or more events to a track's `eventBytes`.
// Every event is the track's `pendingDelta` as delta time (after which
// `pendingDelta` is 0), then the event with its own status byte; running
// status is never used. Data bytes never have bit 7 set: a controller value,
// data-entry value or velocity above 127 is clamped to 127.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "midi/track_state.h"

namespace tonvert {

// Appends the variable-length quantity of `value` (one to five bytes, most
// significant group first). Leaves `pendingDelta` unchanged.
void writeVarLen(std::vector<uint8_t>& out, uint32_t value);
void writeVarLen(TrackState& track, uint32_t value);

// Appends `pendingDelta` as a delta time and sets it to 0. A delta above the
// four-byte limit of a Standard MIDI File is split: empty Text events with
// delta 0x0FFFFFFF come first until the rest fits.
void writeDeltaTime(TrackState& track);

// Appends the delta time as writeDeltaTime does, then `event`: both in one
// step, since every event of a track passes through here.
template <size_t N>
void writeTimedEvent(TrackState& track, const std::array<uint8_t, N>& event);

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

namespace detail {

inline constexpr uint32_t kMaxDelta = 0x0FFFFFFF;  // largest four-byte quantity

// Writes the empty Text events that carry a delta above the four-byte limit
// and leaves the rest in `pendingDelta`.
void writeDeltaFillers(TrackState& track);

// Puts the quantity of `value` at `out` (five bytes of room); returns its size.
inline size_t encodeVarLen(uint32_t value, char8_t* out) {
  size_t size = 1;
  for (uint32_t rest = value >> 7; rest != 0; rest >>= 7) ++size;
  for (size_t i = 0; i < size; ++i) {
    const auto group = static_cast<char8_t>((value >> (7 * (size - 1 - i))) & 0x7F);
    out[i] = i + 1 < size ? group | 0x80 : group;
  }
  return size;
}

// Puts the delta time `delta` (at most kMaxDelta) and then `event` at `out`
// and moves `out` past them: the one way every event is stored.
template <size_t N>
[[gnu::always_inline]] inline void putEvent(char8_t*& out, uint32_t delta,
                                            const std::array<uint8_t, N>& event) {
  if (delta < 0x80) {
    *out++ = static_cast<char8_t>(delta);
  } else {
    out += encodeVarLen(delta, out);
  }
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<char8_t>(event[i]);
  out += N;
}

}  // namespace detail

// Inlined into every writer: the calls would cost as much as the work.
template <size_t N>
[[gnu::always_inline]] inline void writeTimedEvent(TrackState& track,
                                                   const std::array<uint8_t, N>& event) {
  if (track.pendingDelta > detail::kMaxDelta) detail::writeDeltaFillers(track);
  char8_t* const start = track.eventBytes.room(5 + N);
  char8_t* p = start;
  detail::putEvent(p, track.pendingDelta, event);
  track.pendingDelta = 0;
  track.eventBytes.commit(static_cast<size_t>(p - start));
}

}  // namespace tonvert
