#include "midi/event_writer.h"

#include <algorithm>

namespace tonvert {
namespace {

constexpr uint32_t kMaxDelta = 0x0FFFFFFF;  // largest four-byte quantity

uint8_t dataByte(uint8_t value) { return std::min<uint8_t>(value, 0x7F); }

void append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void controlChange(TrackState& track, uint8_t controller, uint8_t value) {
  writeDeltaTime(track);
  append(track.eventBytes, {static_cast<uint8_t>(0xB0 | track.index), controller, dataByte(value)});
}

}  // namespace

void writeVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  for (uint32_t rest = value; rest > 0x7F; rest >>= 7) ++n;
  for (int i = n; i >= 0; --i) {
    bytes[n - i] = static_cast<uint8_t>(((value >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0));
  }
  out.insert(out.end(), bytes, bytes + n + 1);
}

void writeDeltaTime(TrackState& track) {
  uint32_t delta = track.pendingDelta;
  track.pendingDelta = 0;
  while (delta > kMaxDelta) {
    append(track.eventBytes, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    delta -= kMaxDelta;
  }
  writeVarLen(track.eventBytes, delta);
}

void writeControlChange(TrackState& track, uint8_t controller, uint8_t value) {
  controlChange(track, controller, value);
}
void writeVolume(TrackState& track, uint8_t value) { controlChange(track, 7, value); }
void writePan(TrackState& track, uint8_t value) { controlChange(track, 10, value); }
void writeExpression(TrackState& track, uint8_t value) { controlChange(track, 11, value); }

void writeProgramChange(TrackState& track, uint8_t program) {
  writeDeltaTime(track);
  append(track.eventBytes,
         {static_cast<uint8_t>(0xC0 | track.index), static_cast<uint8_t>(program & 0x7F)});
}

void writePitchBend(TrackState& track, int8_t bend) {
  const unsigned value = 8192 + 64 * bend;
  writeDeltaTime(track);
  append(track.eventBytes, {static_cast<uint8_t>(0xE0 | track.index),
                            static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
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
  writeDeltaTime(track);
  append(track.eventBytes, {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                            static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)});
}

void writeMarker(TrackState& track, std::string_view text) {
  if (text.size() > kMaxMarkerLength) text = text.substr(0, kMaxMarkerLength);
  writeDeltaTime(track);
  append(track.eventBytes, {0xFF, 0x06});
  writeVarLen(track.eventBytes, static_cast<uint32_t>(text.size()));
  track.eventBytes.insert(track.eventBytes.end(), text.begin(), text.end());
}

}  // namespace tonvert
