// The record of one file's conversion: the RSEQ header and block fields, the
// 16 track slots and the labels. One instance serves a whole run; resetState
// brings it back to its initial state before every file, keeping only the
// storage of the track buffers for reuse, and giveBackLarge, before the next
// file is read, what the last one grew past kKeptBytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/limits.h"
#include "midi/track_state.h"
#include "rseq/labels.h"

namespace tonvert {

// Block identifiers: their four ASCII bytes taken little-endian.
inline constexpr uint32_t kRseqId = 0x51455352;  // "RSEQ"
inline constexpr uint32_t kDataId = 0x41544144;  // "DATA"
inline constexpr uint32_t kLablId = 0x4C42414C;  // "LABL"
inline constexpr uint32_t kRseqMagic = 0xFEFF0100;

inline constexpr uint32_t kFoundData = 1;
inline constexpr uint32_t kFoundLabl = 2;

// The most storage a buffer keeps from one file for the next: past it, each
// slot would keep the largest of its files, and a batch whose files fill
// different slots would need the sum of them.
inline constexpr size_t kKeptBytes = size_t{1} << 20;

struct ConverterState {
  uint32_t foundChunks = 0;  // kFoundData | kFoundLabl
  uint32_t rseqId = 0;
  uint32_t rseqMagic = 0;
  uint32_t fileSize = 0;
  uint16_t headerSize = 0;
  uint16_t blockCount = 0;
  uint32_t dataId = 0;
  uint32_t dataSize = 0;
  uint32_t dataOffset = 0;
  uint32_t sequenceBase = 0;  // file offset of the command stream
  uint32_t lablId = 0;
  uint32_t lablSize = 0;
  uint32_t labelCount = 0;
  uint32_t labelBase = 0;         // file offset of the LABL block's count field
  uint64_t labelRecordsRead = 0;  // in all LABL blocks of the file, held to labelRecordLimit()
  std::array<TrackState, kTrackSlots> tracks;
  LabelTable labels;
  uint64_t inputSize = 0;  // of the last input read, which resetState keeps
};

void resetState(ConverterState& state);
// The storage of every track buffer and of the label table past kKeptBytes goes.
void giveBackLarge(ConverterState& state);

}  // namespace tonvert
