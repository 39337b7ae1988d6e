// Decoding the command stream of an RSEQ file whose container has been read
// (readContainer): tracks run one after another, each from its start to its
// end on its own tick clock, in passes over the 16 slots until a pass finds
// none left; then the Standard MIDI File is assembled.
//
// Every input terminates: a track that would loop forever is ended, a slot
// runs at most 16 times per file, and one file may cost at most
// workLimit(input size) commands and a bounded number of event bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/track_sink.h"
#include "midi/track_state.h"
#include "rseq/converter_state.h"
#include "rseq/report.h"

namespace tonvert {

inline constexpr int kMaxTurnsPerSlot = 16;

// The event bytes one file may append in all tracks together.
uint64_t eventByteLimit(uint64_t inputSize);

// Makes `track` active at file offset `offset` with empty buffers and a clock
// at 0, discarding whatever the slot wrote before.
void startTrack(TrackState& track, uint32_t offset, Reporter& reporter);

// Decodes `input` (the same bytes readContainer read into `state`) and puts
// the whole MIDI file into `midiFile`. Returns false when a track was cut
// short (by the end of the input or the work limit): the file then holds what
// was decoded up to there.
bool decodeSequence(ConverterState& state, std::span<const uint8_t> input,
                    const RunOptions& options, Reporter& reporter, std::vector<uint8_t>& midiFile);

// decodeSequence without assembling the file: each track's MTrk body is left
// in its `eventBytes`, for midiFilePieces (midi/midi_file.h), except what was
// settled into `sink` on the way (midi/track_sink.h), if one is given.
bool decodeTracks(ConverterState& state, std::span<const uint8_t> input, const RunOptions& options,
                  Reporter& reporter, TrackSink* sink = nullptr);

}  // namespace tonvert
