// A strict reader of the Standard MIDI Files the converter writes, used by
// the fuzz target and the tests as the judge of every produced file. It is
// stricter than players are: whatever a lenient reader would guess about, it
// refuses, naming what is wrong and where.
//
// A file is well-formed when it is a header chunk "MThd" of length 6 with
// format 1, a track count and division 96, followed by exactly that many
// "MTrk" chunks and nothing else; when every chunk's length matches its body;
// and when every body is a sequence of complete events, each a delta time of
// one to four bytes and an event with its own status byte (running status,
// which the converter never writes, counts as a fault): a channel event with
// data bytes below 0x80, a meta event (End of Track of length 0, Set Tempo of
// length 3) or a system exclusive event. End of Track is each track's last
// event, and only there.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tonvert::testing {

struct CheckedEvent {
  uint64_t tick = 0;   // absolute, from the start of the track
  uint8_t status = 0;  // 0x80-0xEF channel event, 0xF0/0xF7 system exclusive, 0xFF meta
  uint8_t metaType = 0;
  // The data bytes of a channel event; the contents (after the length) of a
  // meta or system exclusive event. A view of the file's bytes.
  std::span<const uint8_t> data;
};

// Checks `bytes` and hands every event, in file order with the number of its
// track chunk, to `onEvent`. Returns an empty string when the file is
// well-formed; otherwise the first fault found, with its file offset (events
// before it have been handed on).
std::string checkMidiFile(std::span<const uint8_t> bytes,
                          const std::function<void(size_t, const CheckedEvent&)>& onEvent);

struct CheckedMidi {
  std::vector<std::vector<CheckedEvent>> tracks;  // views of the file's bytes
};

// The same check, collecting the events by track.
std::string checkMidiFile(std::span<const uint8_t> bytes, CheckedMidi& file);

}  // namespace tonvert::testing
