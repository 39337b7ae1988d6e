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

// As bigSequence, but the phrases are random music: notes of 12 to 384 ticks,
// alone or in chords of two to four, that mostly outlast the waits after
// them, so that several notes of each track are held across waits.
std::vector<uint8_t> randomMusicSequence(uint64_t streamBytes);

// One track of `notes` notes whose releases are held for long.
enum class HeldShape {
  // All notes struck first, long, then 200,000 waits of one tick.
  kLongNotesThenShortWaits,
  // Each note followed by a one-tick wait, the end ticks far ahead in random
  // order, all released by one long wait at the end.
  kRandomFarEndsThenLongWait,
  // `notes` steps, each a note whose end lies 1 to 400,000 ticks ahead, a
  // note of one tick and a wait of one tick: every wait releases the short
  // note and whichever held notes fall due, while many stay held.
  kAlternating,
};
std::vector<uint8_t> heldNotesSequence(HeldShape shape, uint32_t notes);
// As many notes, each released by the wait after it: a file of exactly the
// size of heldNotesSequence(shape, notes), with as many events in its output.
std::vector<uint8_t> benignNotesSequence(HeldShape shape, uint32_t notes);

// A passage of `commands` one-tick waits (two bytes each) called `calls`
// times in a row; when `labelled`, a label at every odd offset of the
// passage, so that no command lands on a label and each one lies just
// before the next.
std::vector<uint8_t> labelsEverywhereSequence(uint32_t commands, uint32_t calls, bool labelled);

// A command stream of `count` bytes that are no command, then an end.
std::vector<uint8_t> unknownCommandsSequence(uint32_t count);

}  // namespace tonvert::bench
