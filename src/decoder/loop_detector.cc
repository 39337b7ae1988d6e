/*
 * Gives each move one bit, which mark tests and sets and clear wipes between turns.
 */
#include "decoder/loop_detector.h"

namespace tonvert {

void LoopDetector::clear() {
  for (const uint32_t word : touched_) words_[word] = 0;
  touched_.clear();
}

bool LoopDetector::mark(uint64_t place) {
  if (words_.empty()) words_.assign((2 * places_ + 63) / 64, 0);
  uint64_t& word = words_[place / 64];
  const uint64_t bit = uint64_t{1} << (place % 64);
  if (word & bit) return false;
  // Listed only at its first bit, so clear visits it once.
  if (word == 0) touched_.push_back(static_cast<uint32_t>(place / 64));
  word |= bit;
  return true;
}

}  // namespace tonvert
