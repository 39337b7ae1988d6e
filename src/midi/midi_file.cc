#include "midi/midi_file.h"

#include <vector>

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

uint64_t midiFileSize(std::span<const TrackState> tracks) {
  uint64_t size = 14;
  for (const TrackState& track : tracks) {
    if (!track.eventBytes.empty()) size += 8 + track.eventBytes.size();
  }
  return size;
}

Outcome writeMidiFile(std::span<const TrackState> tracks, Output& output) {
  uint16_t chunks = 0;
  for (const TrackState& track : tracks) chunks += track.eventBytes.empty() ? 0 : 1;
  std::vector<uint8_t> heads;
  heads.reserve(14 + 8 * chunks);  // the pieces point into it: it must not move
  appendTag(heads, "MThd");
  appendBigEndian(heads, 6, 4);
  appendBigEndian(heads, 1, 2);
  appendBigEndian(heads, chunks, 2);
  appendBigEndian(heads, kTicksPerQuarterNote, 2);
  std::vector<std::span<const uint8_t>> pieces(1, std::span<const uint8_t>(heads));
  for (const TrackState& track : tracks) {
    if (track.eventBytes.empty()) continue;
    const size_t head = heads.size();
    appendTag(heads, "MTrk");
    appendBigEndian(heads, static_cast<uint32_t>(track.eventBytes.size()), 4);
    pieces.push_back(std::span<const uint8_t>(heads).subspan(head, 8));
    pieces.push_back(track.eventBytes);
  }
  if (!output.put(0, pieces)) return Outcome::kCannotWrite;
  return output.commit(midiFileSize(tracks));
}

}  // namespace tonvert
