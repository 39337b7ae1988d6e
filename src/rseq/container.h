// Reading an RSEQ file up to the point where its command stream can be
// decoded: the header test and the block walk, in which DATA gives the
// stream's place and LABL the labels. Truncated or inconsistent input is
// never read past its end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/report.h"
#include "rseq/labels.h"

namespace tonvert {

// Block identifiers: their four ASCII bytes taken little-endian.
inline constexpr uint32_t kRseqId = 0x51455352;  // "RSEQ"
inline constexpr uint32_t kDataId = 0x41544144;  // "DATA"
inline constexpr uint32_t kLablId = 0x4C42414C;  // "LABL"
inline constexpr uint32_t kRseqMagic = 0xFEFF0100;

struct Block {
  uint32_t tag;  // its four bytes, little-endian
  uint64_t offset;
  uint32_t size;
};

// What the container of one file holds. The labels refer to `file`, which
// must outlive the decoding.
struct Container {
  std::span<const uint8_t> file;
  bool decodable = false;     // it holds a DATA block
  uint32_t sequenceBase = 0;  // file offset of the command stream
  std::vector<Block> blocks;  // each whose head was read
  LabelTable labels;          // settled
};

// Reads the container of `file`, reporting what it meets. `labels` is storage
// to reuse, emptied first. A file that is not decodable has been refused
// through `reporter`.
Container readContainer(std::span<const uint8_t> file, Reporter& reporter, LabelTable labels = {});

// Adds the records of the LABL block that starts at `blockStart` to `labels`,
// which are to be settled after the last block; `recordsRead` counts the
// records read in all LABL blocks of the file, held to labelRecordLimit().
// Returns the table's count field.
uint32_t readLabelTable(std::span<const uint8_t> input, uint64_t blockStart, LabelTable& labels,
                        uint64_t& recordsRead, Reporter& reporter);

}  // namespace tonvert
