// Event writers: each appends one or more events to a track's `eventBytes`.
// Every event is the track's `pendingDelta` as delta time (after which
// `pendingDelta` is 0), then the event with its own status byte; running
// status is never used. Data bytes never have bit 7 set: a controller value,
// data-entry value or velocity above 127 is clamped to 127.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "midi/track_state.h"

namespace tonvert {

// The largest delta time a Standard MIDI File can hold (four bytes).
inline constexpr uint32_t kMaxDelta = 0x0FFFFFFF;
// The longest marker text whose length still fits a four-byte quantity.
inline constexpr uint32_t kMaxMarkerLength = 0x0FFFFFFF;

// A data byte of a channel event.
inline uint8_t dataByte(uint8_t value) { return value < 0x80 ? value : 0x7F; }

// Puts the variable-length quantity of `value` (one to five bytes, most
// significant group first) at `out`; returns its size.
size_t putLongVarLen(uint32_t value, uint8_t* out);
inline size_t putVarLen(uint32_t value, uint8_t* out) {
  if (value >= 0x80) return putLongVarLen(value, out);
  *out = static_cast<uint8_t>(value);
  return 1;
}

// A delta above kMaxDelta is split: empty Text events with delta kMaxDelta
// come first until the rest fits.
void writeDeltaFillers(TrackState& track);

// The delta time, then the event's bytes: how every event is stored.
template <typename... Bytes>
inline void writeEvent(TrackState& track, Bytes... bytes) {
  if (track.pendingDelta > kMaxDelta) [[unlikely]] {
    writeDeltaFillers(track);
  }
  uint8_t* out = track.eventBytes.room(5 + sizeof...(bytes));
  out += putVarLen(track.pendingDelta, out);
  ((*out++ = static_cast<uint8_t>(bytes)), ...);
  track.eventBytes.commitTo(out);
  track.pendingDelta = 0;
}

inline void writeControlChange(TrackState& track, uint8_t controller, uint8_t value) {
  writeEvent(track, 0xB0 | track.index, controller, dataByte(value));
}
void writeProgramChange(TrackState& track, uint8_t program);
// bend -128..127 maps to 8192 + 64 * bend on the 14-bit scale.
void writePitchBend(TrackState& track, int8_t bend);
// Selects RPN 0/0 (unless this track already has) and sets its data entry.
void writeBendRange(TrackState& track, uint8_t range);
// Selects an NRPN and sets its data entry; the track's RPN selection is lost.
void writeNrpn(TrackState& track, uint8_t parameterMsb, uint8_t parameterLsb, uint8_t value);
// tempo in quarter notes per minute; 0 to 3 give the slowest tempo, 0xFFFFFF us.
void writeTempo(TrackState& track, uint32_t tempo);
// At most kMaxMarkerLength bytes of `text`.
void writeMarker(TrackState& track, std::string_view text);
// The same marker at tick 0, before every event the track has written.
void writeMarkerAtStart(TrackState& track, std::string_view text);

// A note-on now, its release due at trackTime + length.
inline void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeEvent(track, 0x90 | track.index, note, dataByte(velocity));
  track.heldNotes.hold(track.trackTime + length, note);
}

// Lets `ticks` pass, writing every release due by the end of the wait, each
// at its own tick.
inline void advanceTime(TrackState& track, uint32_t ticks) {
  const uint32_t waitEnd = track.trackTime + ticks;
  track.heldNotes.wait(waitEnd, [&track](uint32_t endTick, uint32_t note) {
    track.pendingDelta += endTick - track.trackTime;
    track.trackTime = endTick;
    writeEvent(track, 0x90 | track.index, note, 0x00);
  });
  track.pendingDelta += waitEnd - track.trackTime;
  track.trackTime = waitEnd;
}

// Releases every held note at the current time and appends End of Track.
void finishTrack(TrackState& track);

}  // namespace tonvert
