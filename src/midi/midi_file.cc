#include "midi/midi_file.h"

namespace tonvert {
namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void appendTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

void writeMidiFile(std::span<const TrackState> tracks, std::vector<uint8_t>& out) {
  size_t size = 14;
  uint16_t chunks = 0;
  for (const TrackState& track : tracks) {
    if (track.eventBytes.empty()) continue;
    ++chunks;
    size += 8 + track.eventBytes.size();
  }
  out.clear();
  out.reserve(size);
  appendTag(out, "MThd");
  appendBigEndian(out, 6, 4);
  appendBigEndian(out, 1, 2);
  appendBigEndian(out, chunks, 2);
  appendBigEndian(out, kTicksPerQuarterNote, 2);
  for (const TrackState& track : tracks) {
    if (track.eventBytes.empty()) continue;
    appendTag(out, "MTrk");
    appendBigEndian(out, static_cast<uint32_t>(track.eventBytes.size()), 4);
    out.insert(out.end(), track.eventBytes.begin(), track.eventBytes.end());
  }
}

}  // namespace tonvert
