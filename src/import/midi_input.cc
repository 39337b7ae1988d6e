/*
 * Walks the chunks of a MIDI file in memory once, front to back, and records where each track lies
 * as offsets into the buffer, leaving the events inside unread. The first problem ends the walk
 * and is returned as a fault, with the layout possibly part filled. The fault keeps its numbers
 * until report passes them on.
 */
#include "import/midi_input.h"

namespace tonvert {
namespace {

// The caller must have checked that the bytes exist; a count above 4 would shift the first ones
// out.
uint32_t bigEndian(std::span<const uint8_t> file, uint64_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | file[at + i];
  return value;
}

bool hasTag(std::span<const uint8_t> file, uint64_t at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) {
    if (file[at + i] != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

MidiFault fault(Event event) { return {event, {}, 0}; }
MidiFault fault(Event event, uint64_t a) { return {event, {a}, 1}; }
MidiFault fault(Event event, uint64_t a, uint64_t b) { return {event, {a, b}, 2}; }

}  // namespace

void MidiFault::report(Reporter& reporter) const {
  switch (count) {
    case 0:
      return reporter.report(event);
    case 1:
      return reporter.report(event, {args[0]});
    case 2:
      return reporter.report(event, {args[0], args[1]});
    default:
      return reporter.report(event, {args[0], args[1], args[2]});
  }
}

std::optional<MidiFault> readMidiLayout(std::span<const uint8_t> file, MidiLayout& layout) {
  if (file.size() < 8 || !hasTag(file, 0, "MThd")) return fault(Event::kMidiNoHeader);
  const uint32_t headerLength = bigEndian(file, 4, 4);
  // The size is at least 8 here, so the subtraction cannot wrap.
  if (headerLength > file.size() - 8) return fault(Event::kMidiHeaderPastEnd);
  if (headerLength < 6) return fault(Event::kMidiShortHeader, headerLength);
  layout.format = static_cast<uint16_t>(bigEndian(file, 8, 2));
  layout.declaredTracks = static_cast<uint16_t>(bigEndian(file, 10, 2));
  layout.division = static_cast<uint16_t>(bigEndian(file, 12, 2));
  if (layout.format > 2) return fault(Event::kMidiFormat, layout.format);
  if (layout.division & 0x8000) return fault(Event::kMidiSmpte, layout.division);
  if (layout.division == 0) return fault(Event::kMidiZeroDivision);
  layout.tracks.clear();
  // A header length of 6 puts the first chunk at 14; a longer header's extra bytes are skipped.
  for (uint64_t at = 8 + uint64_t{headerLength}; at < file.size();) {
    if (file.size() - at < 8) return fault(Event::kMidiChunkPastEnd, at);
    const bool track = hasTag(file, at, "MTrk");
    const uint64_t length = bigEndian(file, at + 4, 4);
    if (length > file.size() - at - 8) {
      return track ? fault(Event::kMidiTrackPastEnd, layout.tracks.size(), at)
                   : fault(Event::kMidiChunkPastEnd, at);
    }
    if (track) layout.tracks.push_back({at, at + 8, at + 8 + length});
    // Even an empty chunk advances 8 bytes, so the loop ends.
    at += 8 + length;
  }
  if (layout.tracks.empty()) return fault(Event::kMidiNoTracks);
  return std::nullopt;
}

}  // namespace tonvert
