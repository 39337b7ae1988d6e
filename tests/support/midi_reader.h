// A small reader of Standard MIDI Files for tests: the header chunk and the
// MTrk chunks, each split into events with their delta and absolute ticks.
// It knows what tonvert writes (channel events with their own status byte and
// meta events) and throws std::runtime_error on anything else, running status
// included; it does not check every rule of the format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tonvert::testing {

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

struct MidiFile {
  uint16_t format = 0;
  uint16_t trackCount = 0;  // as the header declares it
  uint16_t division = 0;
  std::vector<MidiTrack> tracks;
};

MidiFile readMidiFile(std::span<const uint8_t> bytes);

// The texts of a track's marker events (FF 06), in order.
std::vector<std::string> markerTexts(const MidiTrack& track);

}  // namespace tonvert::testing
