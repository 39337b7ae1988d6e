/*
 * Reads MIDI files at two levels. The lower functions move a cursor through the bytes and return a
 * fault text, empty on success; readTrackChunks finds the chunk bodies and readMidiEvent takes one
 * event from a body. readMidiFile stacks them into tracks that own their bytes and turns a fault
 * into an exception. The header has to be checked first, because the chunk walk starts at offset
 * 14 without looking at what comes before.
 */
#include "support/midi_reader.h"

#include <cstdio>
#include <stdexcept>

#include "support/bytes.h"

namespace tonvert::testing {
namespace {

constexpr uint8_t kMeta = 0xFF;

// The caller must have made sure that `count` bytes exist at `at`. The bytes 01 E0 give (0x01 <<
// 8) | 0xE0 = 480.
uint32_t bigEndian(std::span<const uint8_t> bytes, uint64_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

bool hasTag(std::span<const uint8_t> bytes, uint64_t at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) {
    if (bytes[at + i] != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

// A variable-length quantity of at most four bytes in [at, end).
std::string readQuantity(std::span<const uint8_t> bytes, uint64_t& at, uint64_t end,
                         uint32_t& value, const char* what) {
  const uint64_t start = at;
  size_t pos = at;
  try {
    // The view is cut at `end` but still begins at the first byte, so `pos` keeps counting in the
    // caller's offsets while a read past the track throws. The bytes 81 48 give (1 << 7) | 0x48 =
    // 200.
    value = readVarLen(bytes.first(end), pos);
  } catch (const std::out_of_range&) {
    return midiFault(start, std::string(what) + " cut off by the end of the track");
  } catch (const std::runtime_error&) {
    return midiFault(start, std::string(what) + " longer than four bytes");
  }
  // The caller's cursor moves only on success; after a fault it still stands at the quantity's
  // first byte.
  at = pos;
  return "";
}

// A length, then that many bytes.
std::string readBody(std::span<const uint8_t> bytes, uint64_t& at, uint64_t end,
                     RawMidiEvent& event, const char* what) {
  uint32_t length = 0;
  if (std::string error = readQuantity(bytes, at, end, length, "length"); !error.empty()) {
    return error;
  }
  // The length is compared with the bytes left, so no sum can overflow. A body that ends exactly
  // at `end` passes, and so does an empty one.
  if (length > end - at)
    return midiFault(at, std::string(what) + " runs past the end of the track");
  event.data = bytes.subspan(at, length);
  at += length;
  return "";
}

}  // namespace

std::string midiFault(uint64_t offset, const std::string& what) {
  char at[32];
  std::snprintf(at, sizeof at, "at 0x%llX: ", static_cast<unsigned long long>(offset));
  return at + what;
}

std::string readMidiEvent(std::span<const uint8_t> bytes, uint64_t& at, uint64_t end,
                          RawMidiEvent& event) {
  // Kept because reading the delta time moves `at`, while the fault below should point at the
  // start of the event.
  const uint64_t eventAt = at;
  if (std::string error = readQuantity(bytes, at, end, event.delta, "delta time"); !error.empty()) {
    return error;
  }
  if (at == end) return midiFault(eventAt, "delta time without an event");
  event.start = at;
  event.status = bytes[at++];
  // Cleared because the caller may pass an event object that still holds the type of an earlier
  // meta event.
  event.metaType = 0;
  if (event.status < 0x80) return midiFault(at - 1, "data byte where a status byte belongs");
  if (event.status < 0xF0) {
    const uint8_t kind = event.status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel events two: C0 05
    // is complete, and so is 90 3C 64.
    const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      if (at == end) return midiFault(at, "channel event cut off by the end of the track");
      if (bytes[at++] >= 0x80) return midiFault(at - 1, "data byte with bit 7 set");
    }
    event.data = bytes.subspan(at - count, count);
    return "";
  }
  if (event.status == 0xF0 || event.status == 0xF7) {
    return readBody(bytes, at, end, event, "system exclusive");
  }
  // What is left besides 0xFF is 0xF1 to 0xF6 and 0xF8 to 0xFE, system messages that belong on a
  // live connection.
  if (event.status != kMeta) return midiFault(at - 1, "status byte not allowed in a file");
  if (at == end) return midiFault(at, "meta event without a type");
  event.metaType = bytes[at++];
  if (event.metaType >= 0x80) return midiFault(at - 1, "meta type with bit 7 set");
  return readBody(bytes, at, end, event, "meta event");
}

std::string readMidiHeader(std::span<const uint8_t> bytes, MidiHeader& header) {
  // 14 is the 8-byte chunk head plus 6 bytes of fields. This test covers all the fixed offsets
  // read below.
  if (bytes.size() < 14) return midiFault(0, "shorter than a header chunk");
  if (!hasTag(bytes, 0, "MThd")) return midiFault(0, "no MThd tag");
  if (bigEndian(bytes, 4, 4) != 6) return midiFault(4, "header length is not 6");
  header.format = static_cast<uint16_t>(bigEndian(bytes, 8, 2));
  header.trackCount = static_cast<uint16_t>(bigEndian(bytes, 10, 2));
  header.division = static_cast<uint16_t>(bigEndian(bytes, 12, 2));
  return "";
}

std::string readTrackChunks(std::span<const uint8_t> bytes, const TrackChunkVisitor& onTrack) {
  for (uint64_t at = 14; at < bytes.size();) {
    if (bytes.size() - at < 8) return midiFault(at, "chunk head cut off by the end of the file");
    if (!hasTag(bytes, at, "MTrk")) return midiFault(at, "chunk is not MTrk");
    const uint64_t length = bigEndian(bytes, at + 4, 4);
    const uint64_t body = at + 8;
    // `body` is at most the file size, since 8 bytes were found at `at`, so the subtraction cannot
    // wrap. A chunk at 14 with length 4 has its body at 22 and the next chunk at 26.
    if (length > bytes.size() - body) {
      return midiFault(at + 4, "chunk runs past the end of the file");
    }
    // The visitor sees a chunk before the next head is checked, so it may already have handled
    // tracks when a later fault is returned.
    if (std::string error = onTrack(body, body + length); !error.empty()) return error;
    at = body + length;
  }
  return "";
}

std::string MidiEvent::metaData() const {
  if (!isMeta()) throw std::runtime_error("not a meta event");
  // `bytes` starts at the status byte, without the delta time, so 2 skips status and type. With FF
  // 06 09 and "loopStart", readVarLen moves `at` to 3, where the text begins.
  size_t at = 2;
  readVarLen(bytes, at);
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
}

std::vector<MidiEvent> readTrackEvents(std::span<const uint8_t> body) {
  std::vector<MidiEvent> events;
  uint32_t tick = 0;
  for (uint64_t at = 0; at < body.size();) {
    RawMidiEvent raw;
    if (std::string fault = readMidiEvent(body, at, body.size(), raw); !fault.empty()) {
      // Only the body is passed in, so the offset in this message counts from the start of the
      // track, not of the file.
      throw std::runtime_error("MIDI track " + fault);
    }
    tick += raw.delta;
    // The copy runs from the status byte to the cursor, which readMidiEvent left just past the
    // event, so it stays valid without `body`.
    events.push_back({raw.delta, tick,
                      Bytes(body.begin() + static_cast<std::ptrdiff_t>(raw.start),
                            body.begin() + static_cast<std::ptrdiff_t>(at))});
  }
  return events;
}

MidiFile readMidiFile(std::span<const uint8_t> bytes) {
  MidiFile file;
  std::string error = readMidiHeader(bytes, file);
  if (error.empty()) {
    error = readTrackChunks(bytes, [&](uint64_t start, uint64_t end) {
      MidiTrack& track = file.tracks.emplace_back();
      track.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
      // A bad event throws from here straight through readTrackChunks, which is why the visitor
      // itself has no fault to return.
      track.events = readTrackEvents(track.body);
      return std::string();
    });
  }
  if (!error.empty()) throw std::runtime_error("MIDI data " + error);
  return file;
}

std::vector<std::string> markerTexts(const MidiTrack& track) {
  std::vector<std::string> texts;
  for (const MidiEvent& event : track.events) {
    // 0x06 is the marker type. Texts keep their order in the track, and repeated ones stay, so
    // they can be counted.
    if (event.isMeta() && event.metaType() == 0x06) texts.push_back(event.metaData());
  }
  return texts;
}

}  // namespace tonvert::testing
