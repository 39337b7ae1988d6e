// Finds a track that would go round forever. A track's moves in one turn are
// each the pair (where it goes, the return pending after it), and control
// flow depends on nothing else, so a pair met twice is an endless loop. Of
// those pairs:
// - a call's is fixed by its return offset, the place after the call;
// - a return's, and a forward jump's when no return is pending, are
//   (target, none): fixed by the target;
// - a forward jump's while a return is pending never comes twice first:
//   that return is pending only from its call on, which a turn makes once
//   (the second time is a repeat), and until a move the track reads forwards
//   from the call's target, so the jump's target lies past every target
//   since the call.
// So two bitmaps over the input's offsets hold every pair that can repeat:
// a quarter of the input's size, exact on every input.
#pragma once

#include <cstdint>
#include <vector>

namespace tonvert {

class LoopDetector {
 public:
  // For an input of `inputSize` bytes.
  explicit LoopDetector(uint64_t inputSize) : places_(inputSize + 1) {}

  // Each returns false when the turn made the move before.
  bool call(uint32_t returnOffset) { return mark(returnOffset); }
  // A return, or a forward jump with no return pending. A target past the
  // input ends the track, so it cannot come again.
  bool land(uint32_t target) { return target >= places_ || mark(places_ + target); }
  // A new turn: no moves made.
  void clear();

 private:
  bool mark(uint64_t place);

  const uint64_t places_;
  std::vector<uint64_t> words_;    // calls, then landings; allocated with the first move
  std::vector<uint32_t> touched_;  // the words not 0, so that a turn clears only those
};

}  // namespace tonvert
