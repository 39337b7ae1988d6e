// Decoding the command stream of an RSEQ file whose container has been read
// (readContainer): tracks run one after another, each from its start to its
// end on its own tick clock, in passes over the 16 slots until a pass finds
// none left. Each slot's MTrk body is left in its `eventBytes`.
//
// Every input terminates: a track that would loop forever is ended, a slot
// runs at most 16 times per file, and one file may cost at most
// workLimit(input size) commands and eventByteLimit(input size) event bytes,
// each held note counting the release it still owes (both bounds grow with
// Options::loops). Memory beyond the event buffers: the loop detection's
// quarter of the input's size and, with loops, a byte per input byte for
// the counts of the backwards jumps.
#pragma once

#include <cstdint>
#include <span>

#include "common/limits.h"
#include "common/report.h"
#include "rseq/converter_state.h"
#include "rseq/facts.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// Decodes `input` (the bytes readContainer read into `state`). Returns false
// when a track was cut short (by the end of the input or a bound): its body
// then holds what was decoded up to there. With `facts`, each slot's facts
// are left there too.
bool decodeSequence(ConverterState& state, std::span<const uint8_t> input, const Options& options,
                    Reporter& reporter, SequenceFacts* facts = nullptr);

}  // namespace tonvert
