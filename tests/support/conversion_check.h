// One conversion in memory under every check the fuzz target makes; the
// regression test replays kept inputs through the same function.
//
// An input's first byte chooses the run options (bit 0: "-i", bit 1: "-d",
// bit 2: "--loops 3", bit 3: "--loop-markers"); the rest is the RSEQ file.
// The checks: a refused file is reported; the log
// stays within its cap; an accepted file is decoded within the event byte
// bound, and its MIDI file, the pieces the executable writes one after
// another, is well-formed (midi_check.h), holding only the events the
// converter writes, each track's channel events on one channel, channels
// rising from chunk to chunk; the result says "cut short" exactly when
// standard output does; and converting the input again in a state that
// converted the previous input, as a batch does, gives the same file and
// output. With "--loop-markers", a conversion without it that is complete
// too has the same events but for a loopStart and a loopEnd marker in the
// tracks that end at a backwards jump, the loopEnd right before that jump's
// marker.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/track_state.h"

namespace tonvert::testing {

struct ConversionResult {
  bool accepted = false;  // readContainer took the file
  bool complete = false;  // decodeSequence cut no track short
  std::string printed;    // standard output (the log is dropped)
  std::vector<uint8_t> midi;
};

// Returns an empty string when every check holds, else the first violation.
std::string checkConversion(std::span<const uint8_t> fuzzInput, ConversionResult& result);

// The MIDI file of `tracks` in memory, as writeMidiFile writes it.
std::vector<uint8_t> assembleMidiFile(std::span<const TrackState> tracks);

// The facts (tonvert::info, infoJson, infoText) and the listing of the same
// fuzz input: each within 64 bytes per input byte and 1 MiB; the listing of
// a file the container accepts assembles back into it; and the input read
// as text assembles into at most 4 bytes per byte of it and 64 more, or
// into diagnostics alone. Empty when all hold, else what does not.
std::string checkInspection(std::span<const uint8_t> fuzzInput);

// The same fuzz input's bytes after the option byte taken as a MIDI file and
// imported (tonvert::fromMidi; bit 4 of the option byte: loopCc): a refusal
// is one line, printed and ending the log; an import is a "Track NN OK" line
// per track and at most a summary warning, at most 16 bytes per input byte
// and 1 KiB, and converts in full with no warning. Empty when it holds.
std::string checkImport(std::span<const uint8_t> fuzzInput);

// A fuzz input: the option byte, then the file.
std::vector<uint8_t> fuzzInput(uint8_t options, const std::vector<uint8_t>& rseq);
inline std::vector<uint8_t> fuzzInput(bool ignoreJumps, bool extraControllers,
                                      const std::vector<uint8_t>& rseq) {
  return fuzzInput(static_cast<uint8_t>((ignoreJumps ? 1 : 0) | (extraControllers ? 2 : 0)), rseq);
}

}  // namespace tonvert::testing
