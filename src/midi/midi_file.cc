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

uint64_t bodySize(const TrackState& track) { return track.settledBytes + track.eventBytes.size(); }

void midiFilePieces(std::span<const TrackState> tracks, std::vector<uint8_t>& heads,
                    std::vector<std::span<const uint8_t>>& pieces) {
  uint16_t chunks = 0;
  for (const TrackState& track : tracks) chunks += bodySize(track) == 0 ? 0 : 1;
  heads.clear();
  heads.reserve(14 + 8 * chunks);  // the pieces point into it: it must not move
  appendTag(heads, "MThd");
  appendBigEndian(heads, 6, 4);
  appendBigEndian(heads, 1, 2);
  appendBigEndian(heads, chunks, 2);
  appendBigEndian(heads, kTicksPerQuarterNote, 2);
  pieces.assign(1, std::span<const uint8_t>(heads));
  for (const TrackState& track : tracks) {
    if (bodySize(track) == 0) continue;
    const size_t head = heads.size();
    appendTag(heads, "MTrk");
    appendBigEndian(heads, static_cast<uint32_t>(bodySize(track)), 4);
    pieces.push_back(std::span<const uint8_t>(heads).subspan(head, 8));
    pieces.push_back(track.eventBytes);
  }
  pieces.front() = std::span<const uint8_t>(heads).first(14);
}

void writeMidiFile(std::span<const TrackState> tracks, std::vector<uint8_t>& out) {
  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;
  midiFilePieces(tracks, heads, pieces);
  size_t size = 0;
  for (std::span<const uint8_t> piece : pieces) size += piece.size();
  out.clear();
  out.reserve(size);
  for (std::span<const uint8_t> piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
}

}  // namespace tonvert
