// The arrivals at each backwards jump in one turn of a track, by the jump's
// file offset, for "--loops": a jump followed resets the counts of the jumps
// between its target and itself, so the structure must find the counts that
// are not 0 in a range without visiting the rest.
//
// A count is one byte per input offset (any byte can start a jump), and
// above the counts a bitmap per level marks which groups of 64 below hold
// one that is not 0. So memory is the input's size and a five-hundredth more, work
// is amortised O(levels) per arrival and per reset: a reset visits only the
// groups that arrivals filled, and clears each one it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonvert {

class JumpCounts {
 public:
  // For an input of `inputSize` bytes; nothing is allocated before the
  // first arrival.
  explicit JumpCounts(uint64_t inputSize) : places_(inputSize) {}

  // One more arrival at the jump at `place` (below the input size): returns
  // the arrivals there since its count was last reset, at most 255.
  int arrive(uint32_t place);
  // Sets the counts of the places from `from` up to, not including, `to` to 0.
  void reset(uint64_t from, uint64_t to);
  // Every count to 0.
  void clear() { reset(0, places_); }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  // The first group at `level`, `group` or after it, that holds a count not 0.
  uint64_t nextGroup(size_t level, uint64_t group) const;
  void setGroup(uint64_t group);
  void clearGroup(uint64_t group);

  const uint64_t places_;
  std::vector<uint8_t> counts_;                // 64 per group, allocated with the first arrival
  std::vector<std::vector<uint64_t>> groups_;  // level 0: a bit per group of counts; each
                                               // level above: a bit per word below; one word on top
};

}  // namespace tonvert
