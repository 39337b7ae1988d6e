// A Standard MIDI File made into an RSEQ file that tonvert converts back to
// the same music at 96 ticks per quarter note: one track per MIDI channel
// used (slot = channel), track 0 opening the others, in the standard layout
// (rseq/writer.h). What the MIDI file holds that no command writes is
// dropped and counted in the log; every refusal and warning is an event of
// events.h.
//
// Work and memory are linear in the input's size: the file is read twice
// (the tracks merged in time order), the notes' lengths are found in the
// first reading (4 bytes a note, and 12 a note still sounding), the tracks'
// commands written in the second.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/report.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// `inputPath` with a ".mid" or ".midi" ending (any case) replaced by ".rseq",
// or ".rseq" appended.
std::string rseqPathFor(std::string_view inputPath);

// Imports `midi` into `rseq`; false when refused (said through `reporter`).
// `shown` is the output's name in the log. Throws std::bad_alloc when
// memory runs out.
bool importMidi(std::span<const uint8_t> midi, const ImportOptions& options, std::string_view shown,
                Reporter& reporter, std::vector<uint8_t>& rseq);

}  // namespace tonvert
