// Reading a Standard MIDI File held in memory: the header chunk, the list of
// track chunks and, one at a time, each track's events. Every read is
// checked against the end of its chunk, so a damaged file is refused with
// what and where (a fault: its event of events.h and the numbers of its
// line), never read past its end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/events.h"
#include "common/report.h"

namespace tonvert {

struct MidiFault {
  Event event;
  std::array<uint64_t, 3> args{};
  int count = 0;
  void report(Reporter& reporter) const;
};

struct MidiChunk {
  uint64_t at;     // file offset of the chunk's tag
  uint64_t start;  // its body: [start, end)
  uint64_t end;
};

struct MidiLayout {
  uint16_t format = 0;
  uint16_t declaredTracks = 0;
  uint16_t division = 0;          // ticks per quarter note, above 0
  std::vector<MidiChunk> tracks;  // the MTrk chunks in file order; other chunks are skipped
};

// The header and the chunks: the layout, or the fault that refuses the file.
std::optional<MidiFault> readMidiLayout(std::span<const uint8_t> file, MidiLayout& layout);

// One event of a track. Channel events keep their status (with running
// status filled in); a meta event has status 0xFF and its type in `data1`;
// system exclusive has 0xF0 or 0xF7.
struct MidiEvent {
  uint64_t tick = 0;  // the deltas of the track summed, in the file's division
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  std::span<const uint8_t> payload;  // of a meta or system exclusive event
};

// The events of one track chunk, in order. Running status carries over meta
// and system exclusive events, as lenient readers do. End of Track is the
// last event read; a chunk without one ends at its end.
class MidiTrackReader {
 public:
  MidiTrackReader(std::span<const uint8_t> file, const MidiChunk& chunk, uint32_t index)
      : file_(file.data()), at_(chunk.start), end_(chunk.end), index_(index) {}

  // The next event into `event`; false at the track's end, or at a fault.
  // Inlined into the loops that read every event.
  [[gnu::always_inline]] bool next(MidiEvent& event) {
    if (at_ >= end_) return false;
    const uint64_t start = at_;
    uint32_t delta = 0;
    if (!quantity(delta)) return false;
    if (at_ == end_) return fail(Event::kMidiEventCut, start);
    uint8_t status = file_[at_];
    if (status < 0x80) {
      if (running_ == 0) return fail(Event::kMidiNoRunningStatus, at_);
      status = running_;
    } else {
      ++at_;
    }
    tick_ += delta;
    event.tick = tick_;
    event.status = status;
    if (status < 0xF0) {
      running_ = status;
      const uint64_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program, channel pressure: one
      if (end_ - at_ < count) return fail(Event::kMidiEventCut, start);
      event.data1 = file_[at_];
      event.data2 = count == 2 ? file_[at_ + 1] : 0;
      if ((event.data1 | event.data2) & 0x80) {
        const uint64_t bad = event.data1 & 0x80 ? at_ : at_ + 1;
        return fail(Event::kMidiBadDataByte, file_[bad], bad);
      }
      at_ += count;
      return true;
    }
    if (status == 0xFF) {
      if (at_ == end_) return fail(Event::kMidiEventCut, start);
      event.data1 = file_[at_++];
      if (!body(event)) return false;
      if (event.data1 == 0x2F) {
        afterEnd_ = end_ - at_;
        at_ = end_;
      }
      return true;
    }
    if (status == 0xF0 || status == 0xF7) return body(event);
    return fail(Event::kMidiBadStatus, status, at_ - 1);
  }

  const std::optional<MidiFault>& fault() const { return fault_; }
  // The bytes of the chunk after its End of Track, once read.
  uint64_t afterEnd() const { return afterEnd_; }

 private:
  // A variable-length quantity of one to four bytes.
  bool quantity(uint32_t& value) {
    const uint64_t start = at_;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ == end_) return fail(Event::kMidiEventCut, start);
      const uint8_t byte = file_[at_++];
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) return true;
    }
    return fail(Event::kMidiLongNumber, start);
  }
  // A length, then that many bytes.
  bool body(MidiEvent& event) {
    uint32_t length = 0;
    const uint64_t lengthAt = at_;
    if (!quantity(length)) return false;
    if (length > end_ - at_) return fail(Event::kMidiLengthPastEnd, lengthAt);
    event.payload = {file_ + at_, length};
    at_ += length;
    return true;
  }
  bool fail(Event event, uint64_t at) {
    fault_ = MidiFault{event, {index_, at}, 2};
    at_ = end_;
    return false;
  }
  bool fail(Event event, uint8_t byte, uint64_t at) {
    fault_ = MidiFault{event, {index_, byte, at}, 3};
    at_ = end_;
    return false;
  }

  const uint8_t* file_;
  uint64_t at_;
  uint64_t end_;
  uint32_t index_;
  uint8_t running_ = 0;
  uint64_t tick_ = 0;
  uint64_t afterEnd_ = 0;
  std::optional<MidiFault> fault_;
};

}  // namespace tonvert
