#include "support/midi_check.h"

#include <cstdio>

namespace tonvert::testing {
namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kSetTempo = 0x51;

std::string fault(uint64_t offset, const std::string& what) {
  char at[32];
  std::snprintf(at, sizeof at, "at 0x%llX: ", static_cast<unsigned long long>(offset));
  return at + what;
}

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

// Reads one track body, [at, end) of `bytes`.
class TrackReader {
 public:
  TrackReader(std::span<const uint8_t> bytes, uint64_t at, uint64_t end)
      : bytes_(bytes), at_(at), end_(end) {}

  std::string read(const std::function<void(const CheckedEvent&)>& onEvent) {
    uint64_t tick = 0;
    bool ended = false;
    while (at_ < end_) {
      const uint64_t eventAt = at_;
      if (ended) return fault(eventAt, "event after End of Track");
      uint32_t delta = 0;
      if (std::string error = readQuantity(delta, "delta time"); !error.empty()) return error;
      tick += delta;
      if (at_ == end_) return fault(eventAt, "delta time without an event");
      CheckedEvent event;
      event.tick = tick;
      event.status = bytes_[at_++];
      if (event.status < 0x80) return fault(at_ - 1, "data byte where a status byte belongs");
      std::string error;
      if (event.status < 0xF0) {
        error = readChannelData(event);
      } else if (event.status == 0xF0 || event.status == 0xF7) {
        error = readBody(event, "system exclusive");
      } else if (event.status == kMeta) {
        error = readMeta(event);
        ended = event.metaType == kEndOfTrack;
      } else {
        error = fault(at_ - 1, "status byte not allowed in a file");
      }
      if (!error.empty()) return error;
      onEvent(event);
    }
    if (!ended) return fault(end_, "track does not end with End of Track");
    return "";
  }

 private:
  std::string readChannelData(CheckedEvent& event) {
    const uint8_t kind = event.status & 0xF0;
    const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      if (at_ == end_) return fault(at_, "channel event cut off by the end of the track");
      const uint8_t byte = bytes_[at_++];
      if (byte >= 0x80) return fault(at_ - 1, "data byte with bit 7 set");
    }
    event.data = bytes_.subspan(at_ - count, count);
    return "";
  }

  std::string readMeta(CheckedEvent& event) {
    if (at_ == end_) return fault(at_, "meta event without a type");
    event.metaType = bytes_[at_++];
    if (event.metaType >= 0x80) return fault(at_ - 1, "meta type with bit 7 set");
    if (std::string error = readBody(event, "meta event"); !error.empty()) return error;
    if (event.metaType == kEndOfTrack && !event.data.empty()) {
      return fault(at_, "End of Track with contents");
    }
    if (event.metaType == kSetTempo && event.data.size() != 3) {
      return fault(at_, "Set Tempo whose length is not 3");
    }
    return "";
  }

  // A length, then that many bytes.
  std::string readBody(CheckedEvent& event, const char* what) {
    uint32_t length = 0;
    if (std::string error = readQuantity(length, "length"); !error.empty()) return error;
    if (length > end_ - at_) {
      return fault(at_, std::string(what) + " runs past the end of the track");
    }
    event.data = bytes_.subspan(at_, length);
    at_ += length;
    return "";
  }

  // A variable-length quantity of at most four bytes.
  std::string readQuantity(uint32_t& value, const char* what) {
    const uint64_t start = at_;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ == end_) return fault(start, std::string(what) + " cut off by the end of the track");
      const uint8_t byte = bytes_[at_++];
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) return "";
    }
    return fault(start, std::string(what) + " longer than four bytes");
  }

  std::span<const uint8_t> bytes_;
  uint64_t at_;
  const uint64_t end_;
};

}  // namespace

std::string checkMidiFile(std::span<const uint8_t> bytes,
                          const std::function<void(size_t, const CheckedEvent&)>& onEvent) {
  if (bytes.size() < 14) return fault(0, "shorter than a header chunk");
  if (!hasTag(bytes, 0, "MThd")) return fault(0, "no MThd tag");
  if (bigEndian(bytes, 4, 4) != 6) return fault(4, "header length is not 6");
  if (bigEndian(bytes, 8, 2) != 1) return fault(8, "format is not 1");
  const uint32_t declared = bigEndian(bytes, 10, 2);
  if (bigEndian(bytes, 12, 2) != 96) return fault(12, "division is not 96 ticks per quarter note");

  uint64_t at = 14;
  size_t tracks = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return fault(at, "chunk head cut off by the end of the file");
    if (!hasTag(bytes, at, "MTrk")) return fault(at, "chunk is not MTrk");
    const uint64_t length = bigEndian(bytes, at + 4, 4);
    const uint64_t body = at + 8;
    if (length > bytes.size() - body) return fault(at + 4, "chunk runs past the end of the file");
    if (tracks == declared) return fault(at, "more track chunks than the header says");
    const auto handOn = [&onEvent, tracks](const CheckedEvent& event) { onEvent(tracks, event); };
    if (std::string error = TrackReader(bytes, body, body + length).read(handOn); !error.empty()) {
      return error;
    }
    ++tracks;
    at = body + length;
  }
  if (tracks != declared) return fault(10, "fewer track chunks than the header says");
  return "";
}

std::string checkMidiFile(std::span<const uint8_t> bytes, CheckedMidi& file) {
  file.tracks.clear();
  return checkMidiFile(bytes, [&file](size_t track, const CheckedEvent& event) {
    if (file.tracks.size() <= track) file.tracks.resize(track + 1);
    file.tracks[track].push_back(event);
  });
}

}  // namespace tonvert::testing
