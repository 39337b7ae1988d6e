#include "rseq/converter_state.h"

namespace tonvert {

void resetState(ConverterState& state) {
  state.foundChunks = 0;
  state.rseqId = state.rseqMagic = state.fileSize = 0;
  state.headerSize = state.blockCount = 0;
  state.dataId = state.dataSize = state.dataOffset = state.sequenceBase = 0;
  state.lablId = state.lablSize = state.labelCount = state.labelBase = 0;
  state.labelRecordsRead = 0;
  state.labels.clear();
  for (int k = 0; k < kTrackSlots; ++k) {
    TrackState& track = state.tracks[k];
    track.index = static_cast<uint8_t>(k);
    track.active = false;
    track.bendRangeSelected = false;
    track.readOffset = track.trackTime = track.returnOffset = 0;
    track.pendingReleases.clear();
    track.eventBytes.clear();  // keeps its storage for the next file
  }
}

}  // namespace tonvert
