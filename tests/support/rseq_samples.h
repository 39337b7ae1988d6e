// RSEQ files made with the project's own assembler for the robustness work:
// well-formed sequences that use every feature, seeded random sequences, and
// hostile files that attack one bound each. The fuzz seeds, the regression
// replay, the independent-reader test and the fault tests all draw on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonvert::testing {

struct SampleFile {
  std::string name;  // usable as a file name
  std::vector<uint8_t> rseq;
};

// Sequences that convert completely: every command of the table (operand
// values above 127 included), many tracks and re-opened slots, labels with
// awkward names, jumps, nested calls, overlapping notes and long waits.
std::vector<SampleFile> featureSamples();

// A sequence of 1 to 16 tracks with random commands, calls, jumps, labels and
// timing. The same seed gives the same bytes on every platform.
std::vector<uint8_t> randomSequence(uint32_t seed);

// What a hostile file is expected to give.
enum class BombOutcome {
  kComplete,  // every track converts: exit status 0
  kCutShort,  // a track is cut short (end of input or work limit): exit status 2
};

struct ResourceBomb {
  std::string name;
  std::vector<uint8_t> rseq;
  BombOutcome outcome;
  std::string expectedLine;  // a line the run prints on standard output
};

// Files that would make a naive converter allocate, read or loop without
// bound: huge label counts and name lengths, overlapping long names, a LABL
// block met 65535 times, a megabyte-long number, the longest wait, call and
// track cycles, bad slots, the work bound, notes held by the million and
// warnings by the million.
std::vector<ResourceBomb> resourceBombs();

}  // namespace tonvert::testing
