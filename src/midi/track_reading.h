// Reading back an MTrk body the event writers made (event_writer.h): delta
// times, then events with their own status bytes (no running status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tonvert {

// Calls `event(tick, body.subspan(at, size))` for each event, `tick` the sum
// of the deltas up to it, never wrapped; returns the sum of all deltas.
template <typename Event>
uint64_t forEachEvent(std::span<const uint8_t> body, Event&& event) {
  uint64_t tick = 0;
  size_t at = 0;
  const auto number = [&body, &at] {
    uint64_t value = 0;
    while (at < body.size()) {
      const uint8_t byte = body[at++];
      value = (value << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    return value;
  };
  while (at < body.size()) {
    tick += number();
    if (at >= body.size()) break;
    const size_t start = at;
    const uint8_t status = body[at++];
    if (status == 0xFF) {
      ++at;  // the meta event's type
      at += number();
    } else if (status == 0xF0 || status == 0xF7) {
      at += number();
    } else {
      const uint8_t kind = status & 0xF0;
      at += kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    at = at < body.size() ? at : body.size();
    event(tick, body.subspan(start, at - start));
  }
  return tick;
}

}  // namespace tonvert
