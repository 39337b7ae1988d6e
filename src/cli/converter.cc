#include "cli/converter.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "cli/files.h"
#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"

namespace tonvert {

bool FileConverter::convertFile(const std::string& path) {
  try {
    return convert(path);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // What the file holds goes before its message, which needs some memory.
  state_ = ConverterState();
  input_ = ByteBuffer();
  reporter_.printf("  Not enough memory\n");
  reporter_.logf("  Not enough memory\n");
  return false;
}

bool FileConverter::convert(const std::string& path) {
  struct stat identity;
  switch (readInputFile(path, input_, identity)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotOpen:
      reporter_.printf("  Couldn't open file\n");
      reporter_.logf("  Failed\n");
      return false;
    case ReadResult::kTooLarge:
      reporter_.printf("  File too large (4 GiB or more)\n");
      reporter_.logf("  Too large\n");
      return false;
  }
  const std::span<const uint8_t> bytes = input_;
  if (!readContainer(state_, bytes, path, reporter_, outputPath_)) return false;
  if (isSameFile(outputPath_, identity)) {
    reporter_.printf("  Output would overwrite the input\n");
    reporter_.logf("  Target is the input file\n");
    return false;
  }
  reporter_.logf("  Writing to %s\n", {outputPath_});
  ReplacementFile output;
  if (!output.create(outputPath_)) {
    reporter_.printf("  Cannot open output Midi file\n");
    reporter_.logf("  Can't open target\n");
    return false;
  }
  const bool complete = decodeSequence(state_, bytes, options_, reporter_);
  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;
  midiFilePieces(state_.tracks, heads, pieces);
  if (!output.commit(pieces)) {
    reporter_.printf("  Cannot write output Midi file\n");
    reporter_.logf("  Can't write target\n");
    return false;
  }
  return complete;
}

}  // namespace tonvert
