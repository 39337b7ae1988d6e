// The sequences the benchmarks and the whole-process comparison run on, all
// assembled with the project's own StreamBuilder and buildRseq. Every
// generator is deterministic: the same arguments give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace tonvert::bench {

// A small realistic sequence of 1 to 4 KB: track 0 sets the tempo and opens
// up to 15 more tracks; each plays notes and waits with a few controllers.
std::vector<uint8_t> batchSequence(uint32_t seed);

// A long sequence with a command stream of about `streamBytes`: 16 tracks of
// notes, waits and controllers calling short passages that lie at the start
// of the stream, with labels on the passages and along the tracks. Offsets
// in commands have 3 bytes, so every track starts within the first 16 MiB;
// tracks 0 to 14 keep their length and the last one takes the rest.
std::vector<uint8_t> bigSequence(uint64_t streamBytes);

// One track with 200,000 notes whose releases are held for long.
enum class HeldShape {
  // All notes struck first, long, then 200,000 waits of one tick.
  kLongNotesThenShortWaits,
  // Each note followed by a one-tick wait, the end ticks far ahead in random
  // order, all released by one long wait at the end.
  kRandomFarEndsThenLongWait,
};
std::vector<uint8_t> heldNotesSequence(HeldShape shape);
// As many notes, each released by the wait after it: a file of exactly the
// size of heldNotesSequence(shape), with as many events in its output.
std::vector<uint8_t> benignNotesSequence(HeldShape shape);

// A command stream of `count` bytes that are no command, then an end.
std::vector<uint8_t> unknownCommandsSequence(uint32_t count);

}  // namespace tonvert::bench
