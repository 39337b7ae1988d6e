#include "midi/event_writer.h"

#include <algorithm>

namespace tonvert {
namespace {

uint8_t dataByte(uint8_t value) { return std::min<uint8_t>(value, 0x7F); }

void controlChange(TrackState& track, uint8_t controller, uint8_t value) {
  writeTimedEvent(track, std::array<uint8_t, 3>{static_cast<uint8_t>(0xB0 | track.index),
                                                controller, dataByte(value)});
}

}  // namespace

namespace detail {

void writeDeltaFillers(TrackState& track) {
  static constexpr uint8_t kFiller[] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  while (track.pendingDelta > kMaxDelta) {
    track.eventBytes.append(kFiller, sizeof kFiller);
    track.pendingDelta -= kMaxDelta;
  }
}

}  // namespace detail

void writeVarLen(std::vector<uint8_t>& out, uint32_t value) {
  char8_t bytes[5];
  out.insert(out.end(), bytes, bytes + detail::encodeVarLen(value, bytes));
}

void writeVarLen(TrackState& track, uint32_t value) {
  track.eventBytes.commit(detail::encodeVarLen(value, track.eventBytes.room(5)));
}

void writeDeltaTime(TrackState& track) { writeTimedEvent(track, std::array<uint8_t, 0>{}); }

void writeControlChange(TrackState& track, uint8_t controller, uint8_t value) {
  controlChange(track, controller, value);
}
void writeVolume(TrackState& track, uint8_t value) { controlChange(track, 7, value); }
void writePan(TrackState& track, uint8_t value) { controlChange(track, 10, value); }
void writeExpression(TrackState& track, uint8_t value) { controlChange(track, 11, value); }

void writeProgramChange(TrackState& track, uint8_t program) {
  writeTimedEvent(track, std::array<uint8_t, 2>{static_cast<uint8_t>(0xC0 | track.index),
                                                static_cast<uint8_t>(program & 0x7F)});
}

void writePitchBend(TrackState& track, int8_t bend) {
  const unsigned value = 8192 + 64 * bend;
  writeTimedEvent(track, std::array<uint8_t, 3>{static_cast<uint8_t>(0xE0 | track.index),
                                                static_cast<uint8_t>(value & 0x7F),
                                                static_cast<uint8_t>(value >> 7)});
}

void writeBendRange(TrackState& track, uint8_t range) {
  if (!track.bendRangeSelected) {
    track.bendRangeSelected = true;
    controlChange(track, 101, 0);
    controlChange(track, 100, 0);
  }
  controlChange(track, 6, range);
}

void writeNrpn(TrackState& track, uint8_t parameterMsb, uint8_t parameterLsb, uint8_t value) {
  controlChange(track, 99, parameterMsb);
  controlChange(track, 98, parameterLsb);
  controlChange(track, 6, value);
  track.bendRangeSelected = false;
}

void writeTempo(TrackState& track, uint32_t tempo) {
  // Below 4 quarter notes per minute the period does not fit three bytes.
  const uint32_t micros = tempo < 4 ? 0xFFFFFF : 60000000 / tempo;
  writeTimedEvent(track, std::array<uint8_t, 6>{
                             0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                             static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
}

void writeMarker(TrackState& track, std::string_view text) {
  if (text.size() > kMaxMarkerLength) text = text.substr(0, kMaxMarkerLength);
  writeTimedEvent(track, std::array<uint8_t, 2>{0xFF, 0x06});
  writeVarLen(track, static_cast<uint32_t>(text.size()));
  track.eventBytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace tonvert
