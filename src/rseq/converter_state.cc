/*
 * Resets the record field by field instead of replacing it, so the buffers keep their storage for
 * the next file; a field left out, as inputSize is, carries over.
 */
#include "rseq/converter_state.h"

namespace tonvert {

void resetState(ConverterState& state) {
  state.foundChunks = 0;
  state.rseqId = state.rseqMagic = state.fileSize = 0;
  state.headerSize = state.blockCount = 0;
  state.dataId = state.dataSize = state.dataOffset = state.sequenceBase = 0;
  state.lablId = state.lablSize = state.labelCount = state.labelBase = 0;
  // Carried over, this count would use up the next file's record limit.
  state.labelRecordsRead = 0;
  state.labels.clear();
  for (int k = 0; k < kTrackSlots; ++k) {
    state.tracks[k].index = static_cast<uint8_t>(k);
    state.tracks[k].reset();
  }
}

void giveBackLarge(ConverterState& state) {
  for (TrackState& track : state.tracks) track.resetKeeping(kKeptBytes);
  state.labels.clearKeeping(kKeptBytes);
}

}  // namespace tonvert
