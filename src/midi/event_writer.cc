/*
 * Encodes track events as Standard MIDI File bytes at the end of `eventBytes`. Apart from the
 * fillers, events go through writeEvent, which spends the pending delta, so in a writer of several
 * events the first carries the wait and the others 0. writeBendRange and writeNrpn share
 * `bendRangeSelected`.
 */
#include "midi/event_writer.h"

#include <algorithm>

namespace tonvert {

size_t putLongVarLen(uint32_t value, uint8_t* out) {
  size_t size = 1;
  for (uint32_t rest = value >> 7; rest != 0; rest >>= 7) ++size;
  for (size_t i = 0; i < size; ++i) {
    // 200 is 1 * 128 + 72, so it takes two groups, 81 48; bit 7 marks every byte but the last.
    const auto group = static_cast<uint8_t>((value >> (7 * (size - 1 - i))) & 0x7F);
    out[i] = i + 1 < size ? group | 0x80 : group;
  }
  return size;
}

void writeDeltaFillers(TrackState& track) {
  static constexpr uint8_t kFiller[] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  // Strictly above: 0x1FFFFFFE becomes one filler and a delta of 0x0FFFFFFF.
  while (track.pendingDelta > kMaxDelta) {
    track.eventBytes.append(kFiller, sizeof kFiller);
    track.pendingDelta -= kMaxDelta;
  }
}

void writeProgramChange(TrackState& track, uint8_t program) {
  writeEvent(track, 0xC0 | track.index, program & 0x7F);
}

void writePitchBend(TrackState& track, int8_t bend) {
  // Stays within 0..16320, so both halves fit seven bits: -1 gives 8128, bytes 40 3F.
  const unsigned value = 8192 + 64 * bend;
  writeEvent(track, 0xE0 | track.index, value & 0x7F, value >> 7);
}

void writeBendRange(TrackState& track, uint8_t range) {
  if (!track.bendRangeSelected) {
    track.bendRangeSelected = true;
    writeControlChange(track, 101, 0);
    writeControlChange(track, 100, 0);
  }
  writeControlChange(track, 6, range);
}

void writeNrpn(TrackState& track, uint8_t parameterMsb, uint8_t parameterLsb, uint8_t value) {
  writeControlChange(track, 99, parameterMsb);
  writeControlChange(track, 98, parameterLsb);
  writeControlChange(track, 6, value);
  // Controllers 99 and 98 replaced the selected parameter, so the next writeBendRange must select
  // again.
  track.bendRangeSelected = false;
}

void writeTempo(TrackState& track, uint32_t tempo) {
  // Below 4 quarter notes per minute the period does not fit three bytes.
  const uint32_t micros = tempo < 4 ? 0xFFFFFF : 60000000 / tempo;
  writeEvent(track, 0xFF, 0x51, 0x03, micros >> 16, micros >> 8, micros);
}

void writeMarker(TrackState& track, std::string_view text) {
  if (text.size() > kMaxMarkerLength) text = text.substr(0, kMaxMarkerLength);
  writeEvent(track, 0xFF, 0x06);
  const auto length = static_cast<uint32_t>(text.size());
  track.eventBytes.commit(putVarLen(length, track.eventBytes.room(5)));
  track.eventBytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void writeMarkerAtStart(TrackState& track, std::string_view text) {
  const size_t before = track.eventBytes.size();
  const uint32_t delta = track.pendingDelta;
  track.pendingDelta = 0;
  writeMarker(track, text);
  track.pendingDelta = delta;
  // Every delta time counts from the event before it, so the first event's
  // stays right behind a marker at tick 0.
  std::rotate(track.eventBytes.begin(), track.eventBytes.begin() + before, track.eventBytes.end());
}

void finishTrack(TrackState& track) {
  // Releases come before End of Track, which has to be the last event.
  track.heldNotes.releaseAll(
      [&track](uint32_t note) { writeEvent(track, 0x90 | track.index, note, 0x00); });
  writeEvent(track, 0xFF, 0x2F, 0x00);
}

}  // namespace tonvert
