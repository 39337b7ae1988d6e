/*
 * Judges a whole MIDI file by laying the converter's own rules over the general reader. The header
 * comes first, then chunk after chunk, each event being read, checked and handed to the callback
 * before the next one is read. Faults travel up as texts, empty meaning none, and the first one
 * ends the walk. The collecting overload is the same walk with a callback that stores the events.
 */
#include "support/midi_check.h"

#include "support/midi_reader.h"

namespace tonvert::testing {
namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kSetTempo = 0x51;

// The rules of one track body, [at, end) of `bytes`, beyond its reading.
std::string checkTrack(std::span<const uint8_t> bytes, uint64_t at, uint64_t end,
                       const std::function<void(const CheckedEvent&)>& onEvent) {
  uint64_t tick = 0;
  bool ended = false;
  while (at < end) {
    // Tested before the next read, so even unreadable bytes after End of Track are reported as
    // this fault.
    if (ended) return midiFault(at, "event after End of Track");
    RawMidiEvent raw;
    if (std::string error = readMidiEvent(bytes, at, end, raw); !error.empty()) return error;
    // The sum needs 64 bits: a delta time can be 0x0FFFFFFF, and 17 of those already exceed 32
    // bits.
    tick += raw.delta;
    if (raw.status == kMeta) {
      if (raw.metaType == kEndOfTrack && !raw.data.empty()) {
        return midiFault(at, "End of Track with contents");
      }
      if (raw.metaType == kSetTempo && raw.data.size() != 3) {
        return midiFault(at, "Set Tempo whose length is not 3");
      }
      ended = raw.metaType == kEndOfTrack;
    }
    onEvent({tick, raw.status, raw.metaType, raw.data});
  }
  if (!ended) return midiFault(end, "track does not end with End of Track");
  return "";
}

}  // namespace

std::string checkMidiFile(std::span<const uint8_t> bytes,
                          const std::function<void(size_t, const CheckedEvent&)>& onEvent) {
  MidiHeader header;
  if (std::string error = readMidiHeader(bytes, header); !error.empty()) return error;
  if (header.format != 1) return midiFault(8, "format is not 1");
  if (header.division != 96) return midiFault(12, "division is not 96 ticks per quarter note");

  size_t tracks = 0;
  std::string error = readTrackChunks(bytes, [&](uint64_t start, uint64_t end) {
    // Tested before the body is read, so no event of a surplus chunk reaches onEvent. The fault
    // points at the chunk's tag, 8 bytes before its body.
    if (tracks == header.trackCount)
      return midiFault(start - 8, "more track chunks than the header says");
    const auto handOn = [&onEvent, tracks](const CheckedEvent& event) { onEvent(tracks, event); };
    std::string fault = checkTrack(bytes, start, end, handOn);
    ++tracks;
    return fault;
  });
  if (!error.empty()) return error;
  if (tracks != header.trackCount) return midiFault(10, "fewer track chunks than the header says");
  return "";
}

std::string checkMidiFile(std::span<const uint8_t> bytes, CheckedMidi& file) {
  file.tracks.clear();
  return checkMidiFile(bytes, [&file](size_t track, const CheckedEvent& event) {
    // A track gets its entry with its first event, so one that faults before that is absent from
    // the list.
    if (file.tracks.size() <= track) file.tracks.resize(track + 1);
    file.tracks[track].push_back(event);
  });
}

}  // namespace tonvert::testing
