/*
 * Counts arrivals under a tree of bitmaps. When a count leaves 0, arrive marks its group upwards
 * through setGroup; reset hops between marked groups with nextGroup and unmarks emptied ones
 * through clearGroup. A bit is set exactly while what it covers is not 0.
 */
#include "decoder/jump_counts.h"

#include <algorithm>
#include <bit>

namespace tonvert {

int JumpCounts::arrive(uint32_t place) {
  if (counts_.empty()) {
    uint64_t bits = (places_ + 63) / 64;
    // Whole groups, so that reset can scan 64 counts even in the last: 70 places get 128.
    counts_.assign(64 * bits, 0);
    do {
      bits = (bits + 63) / 64;
      groups_.emplace_back(bits, 0);
    } while (bits > 1);
  }
  uint8_t& count = counts_[place];
  if (count == 0) setGroup(place / 64);
  if (count < 255) ++count;
  return count;
}

void JumpCounts::reset(uint64_t from, uint64_t to) {
  if (counts_.empty() || from >= to) return;
  for (uint64_t group = nextGroup(0, from / 64); group != kNone && 64 * group < to;
       group = nextGroup(0, group + 1)) {
    uint8_t* const counts = counts_.data() + 64 * group;
    const uint64_t begin = std::max(from, 64 * group) - 64 * group;
    const uint64_t end = std::min(to, 64 * group + 64) - 64 * group;
    std::fill(counts + begin, counts + end, 0);
    // Counts outside the range may still keep the group marked.
    if (std::all_of(counts, counts + 64, [](uint8_t c) { return c == 0; })) clearGroup(group);
  }
}

uint64_t JumpCounts::nextGroup(size_t level, uint64_t group) const {
  const std::vector<uint64_t>& words = groups_[level];
  uint64_t word = group / 64;
  if (word >= words.size()) return kNone;
  uint64_t bits = words[word] & (~uint64_t{0} << (group % 64));
  if (bits == 0) {
    if (level + 1 == groups_.size()) return kNone;
    // The level above names the next word that is not 0, so countr_zero finds a bit.
    word = nextGroup(level + 1, word + 1);
    if (word == kNone) return kNone;
    bits = words[word];
  }
  return 64 * word + static_cast<uint64_t>(std::countr_zero(bits));
}

void JumpCounts::setGroup(uint64_t group) {
  for (std::vector<uint64_t>& words : groups_) {
    uint64_t& word = words[group / 64];
    const bool wasEmpty = word == 0;
    word |= uint64_t{1} << (group % 64);
    // A word already in use is marked in the levels above.
    if (!wasEmpty) return;
    group /= 64;
  }
}

void JumpCounts::clearGroup(uint64_t group) {
  for (std::vector<uint64_t>& words : groups_) {
    uint64_t& word = words[group / 64];
    word &= ~(uint64_t{1} << (group % 64));
    if (word != 0) return;
    group /= 64;
  }
}

}  // namespace tonvert
