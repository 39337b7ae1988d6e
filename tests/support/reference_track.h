// A reference model for tests of note timing: the MTrk body that a track's
// note-ons, control changes and waits make.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tonvert {

// The note timing rules written as plainly as possible: one vector of
// releases, stable-sorted by end tick at every wait and scanned whole; the
// bytes built by code of its own.
class ReferenceTrack {
 public:
  explicit ReferenceTrack(uint8_t channel) : channel_(channel) {}

  void noteOn(uint32_t note, uint8_t velocity, uint32_t length) {
    event({static_cast<uint8_t>(0x90 + channel_), static_cast<uint8_t>(note),
           velocity > 127 ? uint8_t{127} : velocity});
    releases_.push_back({note, trackTime_ + length});
  }

  void controlChange(uint8_t controller, uint8_t value) {
    event({static_cast<uint8_t>(0xB0 + channel_), controller, value > 127 ? uint8_t{127} : value});
  }

  // bend -128..127, 8192 + 64 * bend on the 14-bit scale.
  void pitchBend(int8_t bend) {
    const int value = 8192 + 64 * bend;
    event({static_cast<uint8_t>(0xE0 + channel_), static_cast<uint8_t>(value & 0x7F),
           static_cast<uint8_t>(value >> 7)});
  }

  void wait(uint32_t ticks) {
    std::stable_sort(releases_.begin(), releases_.end(),
                     [](const Release& a, const Release& b) { return a.endTick < b.endTick; });
    const uint32_t waitEnd = trackTime_ + ticks;
    uint32_t remaining = ticks;
    for (size_t i = 0; i < releases_.size();) {
      if (releases_[i].endTick > waitEnd) {
        ++i;
        continue;
      }
      const uint32_t d = releases_[i].endTick - trackTime_;
      pendingDelta_ += d;
      release(releases_[i].note);
      trackTime_ = releases_[i].endTick;
      remaining -= d;
      releases_.erase(releases_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    trackTime_ += remaining;
    pendingDelta_ += remaining;
  }

  void finish() {
    for (const Release& r : releases_) release(r.note);
    releases_.clear();
    event({0xFF, 0x2F, 0x00});
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t trackTime() const { return trackTime_; }
  uint32_t pendingDelta() const { return pendingDelta_; }
  size_t held() const { return releases_.size(); }

 private:
  struct Release {
    uint32_t note;
    uint32_t endTick;
  };

  void release(uint32_t note) {
    event({static_cast<uint8_t>(0x90 + channel_), static_cast<uint8_t>(note), 0});
  }

  void event(std::initializer_list<uint8_t> body) {
    uint32_t delta = pendingDelta_;
    pendingDelta_ = 0;
    for (; delta >= 0x10000000; delta -= 0x0FFFFFFF) {
      bytes_.insert(bytes_.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    }
    std::vector<uint8_t> groups;
    do {
      groups.push_back(static_cast<uint8_t>(delta & 0x7F) | (groups.empty() ? 0 : 0x80));
      delta >>= 7;
    } while (delta != 0);
    bytes_.insert(bytes_.end(), groups.rbegin(), groups.rend());
    bytes_.insert(bytes_.end(), body);
  }

  uint8_t channel_;
  uint32_t trackTime_ = 0;
  uint32_t pendingDelta_ = 0;
  std::vector<Release> releases_;
  std::vector<uint8_t> bytes_;
};

}  // namespace tonvert
