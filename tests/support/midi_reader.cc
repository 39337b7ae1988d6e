#include "support/midi_reader.h"

#include <stdexcept>

namespace tonvert::testing {
namespace {

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t at, size_t end)
      : bytes_(bytes), at_(at), end_(end) {}

  bool atEnd() const { return at_ == end_; }
  size_t position() const { return at_; }
  uint8_t byte() {
    if (at_ >= end_) throw std::runtime_error("MIDI data ends at " + std::to_string(at_));
    return bytes_[at_++];
  }
  uint32_t bigEndian(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | byte();
    return value;
  }
  uint32_t varLen() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = byte();
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    throw std::runtime_error("variable-length quantity over 4 bytes at " + std::to_string(at_));
  }
  void copy(size_t from, std::vector<uint8_t>& out) const {
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
  }
  void skip(uint32_t count) {
    if (count > end_ - at_) throw std::runtime_error("MIDI data ends inside an event");
    at_ += count;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  size_t end_;
};

MidiTrack readTrack(std::span<const uint8_t> bytes, size_t start, size_t end) {
  MidiTrack track;
  track.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                    bytes.begin() + static_cast<std::ptrdiff_t>(end));
  Reader in(bytes, start, end);
  uint32_t tick = 0;
  while (!in.atEnd()) {
    MidiEvent event;
    event.delta = in.varLen();
    tick += event.delta;
    event.tick = tick;
    const size_t eventStart = in.position();
    const uint8_t status = in.byte();
    if (status == 0xFF) {
      in.byte();
      in.skip(in.varLen());
    } else if (status >= 0x80 && status < 0xF0) {
      const int kind = status >> 4;
      const int dataBytes = kind == 0xC || kind == 0xD ? 1 : 2;
      for (int i = 0; i < dataBytes; ++i) {
        if (in.byte() & 0x80) throw std::runtime_error("data byte with bit 7 set");
      }
    } else {
      throw std::runtime_error("unexpected status byte " + std::to_string(status) + " at " +
                               std::to_string(eventStart));
    }
    in.copy(eventStart, event.bytes);
    track.events.push_back(std::move(event));
  }
  return track;
}

}  // namespace

std::string MidiEvent::metaData() const {
  if (!isMeta()) throw std::runtime_error("not a meta event");
  size_t at = 2;
  while (bytes.at(at) & 0x80) ++at;
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes.end());
}

MidiFile readMidiFile(std::span<const uint8_t> bytes) {
  Reader in(bytes, 0, bytes.size());
  if (in.bigEndian(4) != 0x4D546864 || in.bigEndian(4) != 6) {
    throw std::runtime_error("no MThd chunk of length 6");
  }
  MidiFile file;
  file.format = static_cast<uint16_t>(in.bigEndian(2));
  file.trackCount = static_cast<uint16_t>(in.bigEndian(2));
  file.division = static_cast<uint16_t>(in.bigEndian(2));
  while (!in.atEnd()) {
    if (in.bigEndian(4) != 0x4D54726B) throw std::runtime_error("chunk other than MTrk");
    const uint32_t length = in.bigEndian(4);
    const size_t start = in.position();
    in.skip(length);
    file.tracks.push_back(readTrack(bytes, start, start + length));
  }
  return file;
}

std::vector<std::string> markerTexts(const MidiTrack& track) {
  std::vector<std::string> texts;
  for (const MidiEvent& event : track.events) {
    if (event.isMeta() && event.metaType() == 0x06) texts.push_back(event.metaData());
  }
  return texts;
}

}  // namespace tonvert::testing
