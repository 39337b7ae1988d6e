// Conversions in process through the core entry every front end shares,
// tonvert::convert(), for the tests of the decoder's and the container's
// rules: what the command line would print and log for the file (after its
// "NAME:" line) and the MIDI it would write, without a file or a process. The
// expected MIDI files and log parts of those tests are built here too, and
// shared with the end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/midi_reader.h"
#include "tonvert/tonvert.h"

namespace tonvert::testing {

// The whole file tonvert writes for these track bodies (slot order).
Bytes midiFileOf(const std::vector<Bytes>& bodies);

// The part of a one-file log after "  Begin decoding...\n" (empty when the
// line is missing).
std::string decodingLog(const std::string& log);

// The header lines of the log: the verdict, then the header's fields.
std::string headerLog(const char* verdict, uint32_t id, uint32_t magic, uint32_t size,
                      uint32_t headerSize, uint32_t blocks);
// The lines of a DATA block.
std::string dataLog(uint32_t size, uint32_t offset, uint32_t base);

struct CoreRun {
  bool converted = false;  // a MIDI file was produced
  bool complete = false;   // and no track was cut short: the program's exit status 0
  std::string output;      // standard output after the "song.rseq:" line
  std::string log;         // the log after the "song.rseq:" line
  Bytes midi;              // empty when not converted
  MidiFile parsed;         // of midi, when converted
};

// The options of -i, -d and --loops N (with --loop-markers).
Options jumpsIgnored();
Options withExtraControllers();
Options looped(int loops, bool loopMarkers = false);

// Converts `rseq` as the file "song.rseq".
CoreRun convertInProcess(const Bytes& rseq, const Options& options = {});

}  // namespace tonvert::testing
