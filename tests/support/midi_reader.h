// The one reader of Standard MIDI Files for tests, tools and the fuzz
// target's judge: the header chunk and the MTrk chunks, each split into
// events. Events have their own status byte (running status, which tonvert
// never writes, is a fault): channel events with data bytes below 0x80, meta
// and system exclusive events with a length of one to four bytes. The strict
// checker (midi_check.h) adds the rules a file tonvert writes must also keep
// on top of this reading; readMidiFile does not check them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tonvert::testing {

// "at 0x1F: what": a fault and its file offset.
std::string midiFault(uint64_t offset, const std::string& what);

// One event as it stands in a track body, with views of the file's bytes.
struct RawMidiEvent {
  uint32_t delta = 0;
  uint64_t start = 0;  // offset of the status byte
  uint8_t status = 0;  // 0x80-0xEF channel event, 0xF0/0xF7 system exclusive, 0xFF meta
  uint8_t metaType = 0;
  // The data bytes of a channel event; the contents (after the length) of a
  // meta or system exclusive event.
  std::span<const uint8_t> data;
};

// Reads the event at `at` of the track body that ends at `end` and moves
// `at` past it. Returns an empty string, or the fault with its offset.
std::string readMidiEvent(std::span<const uint8_t> bytes, uint64_t& at, uint64_t end,
                          RawMidiEvent& event);

struct MidiHeader {
  uint16_t format = 0;
  uint16_t trackCount = 0;  // as the header declares it
  uint16_t division = 0;
};

// The header chunk: "MThd", length 6, its fields. Returns "" or the fault.
std::string readMidiHeader(std::span<const uint8_t> bytes, MidiHeader& header);

// The "MTrk" chunks after the header, each handed on as its body [start,
// end) while `onTrack` returns no fault. Returns "" or the first fault.
using TrackChunkVisitor = std::function<std::string(uint64_t start, uint64_t end)>;
std::string readTrackChunks(std::span<const uint8_t> bytes, const TrackChunkVisitor& onTrack);

struct MidiEvent {
  uint32_t delta = 0;
  uint32_t tick = 0;           // absolute: the deltas of the track summed up to here
  std::vector<uint8_t> bytes;  // after the delta time: status and data bytes; for a meta
                               // event FF, its type, the length quantity and the data

  bool isMeta() const { return !bytes.empty() && bytes[0] == 0xFF; }
  uint8_t metaType() const { return bytes.at(1); }
  std::string metaData() const;  // the data of a meta event, without its length
};

struct MidiTrack {
  std::vector<uint8_t> body;  // the chunk body as it stands in the file
  std::vector<MidiEvent> events;
};

struct MidiFile : MidiHeader {
  std::vector<MidiTrack> tracks;
};

// The events of one track body, with offsets in faults counted from its
// start; throws std::runtime_error at a fault.
std::vector<MidiEvent> readTrackEvents(std::span<const uint8_t> body);

// The file with its tracks and events; throws std::runtime_error at a fault.
MidiFile readMidiFile(std::span<const uint8_t> bytes);

// The texts of a track's marker events (FF 06), in order.
std::vector<std::string> markerTexts(const MidiTrack& track);

}  // namespace tonvert::testing
