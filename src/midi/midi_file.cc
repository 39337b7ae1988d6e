/*
 * Lays out a MIDI file either in one go or while its tracks are still ending. trackEnded() gives
 * each ended track a provisional offset and puts the large ones there at once, recording offset
 * and size per slot. finish() then works out the real offsets in slot order, moves the streamed
 * chunks that lie elsewhere, and fills the gaps with the header and the tracks still held. It must
 * therefore come after the last trackEnded().
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <vector>

namespace tonvert {
namespace {

constexpr uint64_t kHeaderBytes = 14;
constexpr uint64_t kChunkHeadBytes = 8;
// What a move reads back at a time.
constexpr uint64_t kMovedBytes = uint64_t{1} << 20;

// Highest byte first: 300 in 4 bytes gives 0, 0, 1, 0x2C.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void appendTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  // Four characters, without the literal's terminating zero.
  out.insert(out.end(), tag, tag + 4);
}

void appendChunkHead(std::vector<uint8_t>& out, uint64_t bodySize) {
  appendTag(out, "MTrk");
  appendBigEndian(out, static_cast<uint32_t>(bodySize), 4);
}

}  // namespace

// Counts only bytes still in the buffers, so a track already streamed out adds nothing.
uint64_t midiFileSize(std::span<const TrackState> tracks) {
  uint64_t size = kHeaderBytes;
  for (const TrackState& track : tracks) {
    if (!track.eventBytes.empty()) size += kChunkHeadBytes + track.eventBytes.size();
  }
  return size;
}

void MidiFileWriter::trackEnded(TrackState& track) {
  const uint64_t body = track.eventBytes.size();
  Streamed& placed = streamed_[track.index];
  // Size 0 also forgets an earlier chunk of the same slot, so a shorter track that replaces it is
  // taken from its buffer.
  placed = {next_, 0};
  // Advances for held tracks too, leaving them a gap: after bodies of 40 and 3 bytes, the next
  // chunk goes to 14 + 48 + 11 = 73.
  next_ += kChunkHeadBytes + body;
  if (body < streamsFrom_) return;
  placed.size = kChunkHeadBytes + body;
  end_ = std::max(end_, next_);
  std::vector<uint8_t> head;
  appendChunkHead(head, body);
  const std::span<const uint8_t> pieces[] = {head, track.eventBytes};
  // After a failed write the file is gone: nothing more is written.
  failed_ = failed_ || !output_.put(placed.at, pieces);
  track.eventBytes.clearKeeping(streamsFrom_);
}

bool MidiFileWriter::move(uint64_t from, uint64_t to, uint64_t size) {
  std::vector<uint8_t> piece(std::min(size, kMovedBytes));
  for (uint64_t done = 0; done < size; done += piece.size()) {
    // The last piece shrinks to what is left, and the loop then advances by that size.
    piece.resize(std::min(size - done, kMovedBytes));
    const std::span<const uint8_t> bytes(piece);
    if (!output_.get(from + done, piece) || !output_.put(to + done, {&bytes, 1})) return false;
  }
  return true;
}

Outcome MidiFileWriter::finish(std::span<const TrackState> tracks) {
  if (failed_) return Outcome::kCannotWrite;
  // Each chunk's place in slot order.
  std::array<uint64_t, kTrackSlots> places{};
  uint64_t size = kHeaderBytes;
  uint16_t chunks = 0;
  for (const TrackState& track : tracks) {
    const uint64_t streamed = streamed_[track.index].size;
    const uint64_t chunk =
        streamed != 0 ? streamed
                      : (track.eventBytes.empty() ? 0 : kChunkHeadBytes + track.eventBytes.size());
    if (chunk == 0) continue;
    places[track.index] = size;
    size += chunk;
    ++chunks;
  }
  // A streamed chunk away from its place is moved past all the others first,
  // then to its place, so that none is overwritten before it is moved.
  const uint64_t aside = std::max(end_, size);
  // With 10-byte bodies streamed in slot order 0, 2, 1, the chunks lie at 14, 32 and 50 and
  // `aside` is 68. Slot 1 goes from 50 to 100 and slot 2 from 32 to 118, then they go to 32 and
  // 50.
  for (const bool there : {false, true}) {
    for (const TrackState& track : tracks) {
      const Streamed& placed = streamed_[track.index];
      const uint64_t to = places[track.index];
      if (placed.size == 0 || placed.at == to) continue;
      if (!(there ? move(aside + to, to, placed.size) : move(placed.at, aside + to, placed.size))) {
        return Outcome::kCannotWrite;
      }
    }
  }
  std::vector<uint8_t> heads;
  heads.reserve(kHeaderBytes + kChunkHeadBytes * chunks);  // the pieces point into it
  appendTag(heads, "MThd");
  appendBigEndian(heads, 6, 4);
  appendBigEndian(heads, 1, 2);
  appendBigEndian(heads, chunks, 2);
  appendBigEndian(heads, kTicksPerQuarterNote, 2);
  // Runs of the header and the chunks held, one put each, between the
  // chunks streamed.
  std::vector<std::span<const uint8_t>> pieces(1, std::span<const uint8_t>(heads));
  uint64_t run = 0;
  for (const TrackState& track : tracks) {
    const Streamed& placed = streamed_[track.index];
    if (placed.size != 0) {
      // Empty when two streamed chunks adjoin, with no gap to fill.
      if (!pieces.empty() && !output_.put(run, pieces)) return Outcome::kCannotWrite;
      pieces.clear();
      run = places[track.index] + placed.size;
      continue;
    }
    if (track.eventBytes.empty()) continue;
    const size_t head = heads.size();
    appendChunkHead(heads, track.eventBytes.size());
    pieces.push_back(std::span<const uint8_t>(heads).subspan(head, kChunkHeadBytes));
    pieces.push_back(track.eventBytes);
  }
  if (!pieces.empty() && !output_.put(run, pieces)) return Outcome::kCannotWrite;
  return output_.commit(size);
}

Outcome writeMidiFile(std::span<const TrackState> tracks, Output& output) {
  // No track was streamed, so everything goes out as a single run from offset 0.
  return MidiFileWriter(output).finish(tracks);
}

}  // namespace tonvert
