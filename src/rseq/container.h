// Reading an RSEQ file up to the point where its command stream can be
// decoded: the header test, the block walk (DATA fixes `sequenceBase`, LABL
// fills the labels) and the output name. Truncated or inconsistent input is
// never read past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/report.h"
#include "rseq/converter_state.h"

namespace tonvert {

// The largest input: offsets in the file are 32-bit.
inline constexpr uint64_t kMaxInputSize = (uint64_t{1} << 32) - 1;

// The lines of a file refused before its container is read: one of
// kMaxInputSize bytes or more.
void reportTooLarge(Reporter& reporter);

// The lines of a file whose conversion ran out of memory, after whatever was
// said of it before.
void reportNotEnoughMemory(Reporter& reporter);

// Resets `state`, caps the log at logLimit(input size) and reads the
// container of `input`. Returns true when the file holds a DATA block and can
// be decoded; `outputPath` then names its output and the labels are settled.
// A refused file has been reported through `reporter`. The labels refer to
// `input`, which must outlive the decoding.
bool readContainer(ConverterState& state, std::span<const uint8_t> input,
                   std::string_view inputPath, Reporter& reporter, std::string& outputPath);

// The input path with its extension (from the last "." of the file name part
// on) replaced by ".mid", or ".mid" appended when the name has none.
std::string outputPathFor(std::string_view inputPath);

// Adds the records of the LABL block that starts at `blockStart` to
// state.labels, which are to be settled after the last block.
void readLabelTable(ConverterState& state, std::span<const uint8_t> input, uint64_t blockStart,
                    Reporter& reporter);

// The most commands one file may execute: enough for every legitimate
// sequence, small enough that no input works without bound. A song played
// `loops` times may take that many times as many, up to 100,000,000 more.
uint64_t workLimit(uint64_t inputSize, int loops = 1);

// The most label records one file may read in all its LABL blocks: a table
// spanning the whole input and a million more. Only LABL blocks whose tables
// overlap, met again and again, come near it.
uint64_t labelRecordLimit(uint64_t inputSize);

// The most bytes of log messages one file may write, set by readContainer:
// the limits above still allow millions of warnings, which must not fill the
// disk.
uint64_t logLimit(uint64_t inputSize);

}  // namespace tonvert
