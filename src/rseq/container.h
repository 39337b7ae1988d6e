// Reading an RSEQ file up to the point where its command stream can be
// decoded: the header test, the block walk (DATA fixes `sequenceBase`, LABL
// fills the labels) and the output name. Truncated or inconsistent input is
// never read past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"
#include "common/report.h"
#include "rseq/converter_state.h"
#include "rseq/facts.h"

namespace tonvert {

// Resets `state`, caps the log at logLimit(input size) and reads the
// container of `input`. Returns true when the file holds a DATA block and can
// be decoded; `outputPath` then names its output and the labels are settled.
// A refused file has been reported through `reporter`. The labels refer to
// `input`, which must outlive the decoding. With `blocks`, each block whose
// head was read is added to it.
bool readContainer(ConverterState& state, std::span<const uint8_t> input,
                   std::string_view inputPath, Reporter& reporter, std::string& outputPath,
                   std::vector<BlockFacts>* blocks = nullptr);

// The input path with its extension (from the last "." of the file name part
// on) replaced by ".mid", or ".mid" appended when the name has none.
std::string outputPathFor(std::string_view inputPath);

// Adds the records of the LABL block that starts at `blockStart` to
// state.labels, which are to be settled after the last block.
void readLabelTable(ConverterState& state, std::span<const uint8_t> input, uint64_t blockStart,
                    Reporter& reporter);

}  // namespace tonvert
