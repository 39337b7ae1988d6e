// Decoding the command stream of an RSEQ file whose container has been read
// (readContainer): tracks run one after another, each from its start to its
// end on its own tick clock, in passes over the 16 slots until a pass finds
// none left. The result is each slot's MTrk body and what its track did.
//
// Every input terminates: a track that would loop forever is ended, a slot
// runs at most 16 times per file, and one file may cost at most
// workLimit(input size) commands and eventByteLimit(input size) event bytes,
// each held note counting the release it still owes (both bounds grow with
// Options::loops). Memory beyond the event buffers: the loop detection's
// quarter of the input's size and, with loops, a byte per input byte for
// the counts of the backwards jumps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/limits.h"
#include "common/report.h"
#include "midi/track_state.h"
#include "rseq/container.h"
#include "tonvert/tonvert.h"

namespace tonvert {

using Tracks = std::array<TrackState, kTrackSlots>;

// What a slot's last run did.
struct TrackFacts {
  uint32_t start = 0;  // stream offset of its last start
  TrackEnd end = TrackEnd::kNone;
  bool loops = false;  // ticks where --loop-markers writes loopStart and loopEnd
  uint64_t loopStart = 0;
  uint64_t loopEnd = 0;
};

struct Sequence {
  // Each slot's MTrk body in its eventBytes (empty: none); held by a pointer,
  // so that a batch hands the buffers from file to file without moving them.
  std::unique_ptr<Tracks> tracks;
  std::array<TrackFacts, kTrackSlots> facts{};
  bool complete = true;  // no track was cut short (by the end of the input or a bound)
  // The commands decoded, as the work bound counts them (bench/instructions.sh).
  uint64_t commands = 0;
};

// Decodes the stream of `container`, writing into `storage` (none: new
// buffers), whose buffers are reused. With `measureLoops`, the ticks of each track's loop are found
// (a second decoding of a turn that ends at a backwards jump, which
// --loop-markers needs too). `ended` is given each track once it has ended,
// its last decoding done, and may take its bytes.
Sequence decodeSequence(const Container& container, const Options& options, Reporter& reporter,
                        std::unique_ptr<Tracks> storage = nullptr, bool measureLoops = false,
                        const std::function<void(TrackState&)>& ended = {});

}  // namespace tonvert
