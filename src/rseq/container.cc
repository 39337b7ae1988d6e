/*
 * Reads the RSEQ container into a ConverterState: the 16-byte header first, then a chain of blocks
 * in which the size of each gives the start of the next. A DATA block yields the position of the
 * sequence, and a LABL block adds its records to the state's labels. Damage in the chain or in a
 * label table is logged and reading goes on with what was found; only a bad header or the lack of
 * a DATA block makes it fail. The name of the MIDI file is derived from the input path on success.
 */
#include "rseq/container.h"

#include <algorithm>

#include "common/byte_cursor.h"

namespace tonvert {
namespace {

// `p` must have `bytes` readable bytes, as nothing is checked here; more than 4 would push the
// first ones out of the result.
uint32_t bigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

void logHeader(const ConverterState& s, Reporter& reporter, std::string_view firstLine) {
  reporter.logf(firstLine);
  reporter.logf(
      "    Chunk ID          = 0x%08X\n    Chunk Magic       = 0x%08X\n"
      "    Chunk size        = %u bytes\n    Chunk header size = %u bytes\n"
      "    Chunk block count = %u blocks\n",
      {s.rseqId, s.rseqMagic, s.fileSize, s.headerSize, s.blockCount});
}

}  // namespace

// Replaces the extension of the last path component. A dot before the last slash belongs to a
// directory, so "a.b/song" becomes "a.b/song.mid" and "a.b/song.x" gives the same.
std::string outputPathFor(std::string_view inputPath) {
  const size_t slash = inputPath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = inputPath.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) dot = inputPath.size();
  std::string path;
  path.reserve(dot + 4);
  path.append(inputPath.substr(0, dot));
  path.append(".mid");
  return path;
}

// Record offsets count from the table's count field, not from the block. With the block at 0x100
// and an offset of 0x20, the record is at 0x108 + 0x20 = 0x128: key, length at 0x12C, text from
// 0x130.
void readLabelTable(ConverterState& state, std::span<const uint8_t> input, uint64_t blockStart,
                    Reporter& reporter) {
  ByteCursor cursor(input, blockStart + 8);
  cursor.readBigEndian(4, state.labelCount);  // the caller has checked the block head
  state.labelBase = static_cast<uint32_t>(blockStart + 8);
  reporter.logf("  Have LABL chunk\n");

  const uint64_t tableStart = blockStart + 12;
  // Only whole entries inside the file count: with 30 bytes left, 7 entries are read whatever the
  // stored count says.
  const uint64_t entriesInFile = tableStart < input.size() ? (input.size() - tableStart) / 4 : 0;
  const uint64_t entries = std::min<uint64_t>(state.labelCount, entriesInFile);
  if (entries < state.labelCount) {
    reporter.logf("  WARNING: Label table runs past the end of the file\n");
  }
  const uint64_t limit = labelRecordLimit(input.size());
  // Reserves for entries that can really be read, as the stored count may be up to 2^32 - 1.
  state.labels.reserve(std::min(entries, limit - state.labelRecordsRead));
  for (uint64_t i = 0; i < entries; ++i) {
    if (state.labelRecordsRead == limit) {
      reporter.logf("  WARNING: Label work limit reached, further label records ignored\n");
      break;
    }
    // Counted before the record is checked, so bad records use up the limit too. The limit applies
    // to all label tables of the file together.
    ++state.labelRecordsRead;
    const uint32_t record =
        bigEndian(input.data() + tableStart + 4 * i, 4) + state.labelBase;  // wraps mod 2^32
    ByteCursor at(input, record);
    uint32_t key = 0;
    uint32_t length = 0;
    if (!at.readBigEndian(4, key) || !at.readBigEndian(4, length) || !at.holds(length)) {
      reporter.logf("  WARNING: Label record at 0x%X runs past the end of the file\n", {record});
      continue;
    }
    state.labels.add(key, static_cast<uint32_t>(at.position()), length);
  }
  reporter.logf("  Read %u labels\n", {state.labelCount});
}

// `blocks` may be null; otherwise each block whose head could be read is appended. `outputPath` is
// set only when the result is true, while the header fields in `state` are filled in either way.
bool readContainer(ConverterState& state, std::span<const uint8_t> input,
                   std::string_view inputPath, Reporter& reporter, std::string& outputPath,
                   std::vector<BlockFacts>* blocks) {
  resetState(state);
  reporter.limitLog(logLimit(input.size()));
  reporter.logf("  State reset successfully\n");
  reporter.logf("  Attempting to read RSEQ chunk...\n");

  // A short header reads as zeros where its bytes are missing.
  uint8_t header[16] = {};
  std::copy_n(input.begin(), std::min<size_t>(input.size(), 16), header);
  // The first byte is the lowest here, unlike in the other fields: 01 02 03 04 gives 0x04030201.
  // The cast keeps the top byte from being shifted into the sign bit of an int.
  state.rseqId =
      header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
  state.rseqMagic = bigEndian(header + 4, 4);
  state.fileSize = bigEndian(header + 8, 4);
  state.headerSize = static_cast<uint16_t>(bigEndian(header + 12, 2));
  state.blockCount = static_cast<uint16_t>(bigEndian(header + 14, 2));
  if (input.size() < 16 || state.rseqId != kRseqId || state.rseqMagic != kRseqMagic) {
    reporter.printf("Invalid RSEQ file (bad RSEQ chunk)\n");
    logHeader(state, reporter, "  Bad RSEQ chunk\n");
    return false;
  }
  logHeader(state, reporter, "  RSEQ chunk OK\n");

  ByteCursor cursor(input);
  // 64 bits wide, so that adding up to 65535 block sizes of 32 bits cannot wrap.
  uint64_t blockStart = state.headerSize;
  uint64_t previousStart = UINT64_MAX;
  for (unsigned i = 0; i < state.blockCount; ++i) {
    cursor.seek(blockStart);
    uint32_t id = 0;
    uint32_t size = 0;
    // For DATA and LABL blocks this also demands the four bytes after the head, which are read
    // later without another check.
    const bool headRead = cursor.readIdentifier(id) && cursor.readBigEndian(4, size) &&
                          ((id != kDataId && id != kLablId) || cursor.holds(4));
    if (!headRead) {
      reporter.logf("  WARNING: Block at 0x%X runs past the end of the file\n", {blockStart});
      break;
    }
    if (blocks) blocks->push_back({id, blockStart, size});
    if (id == kDataId) {
      state.foundChunks |= kFoundData;
      state.dataId = id;
      state.dataSize = size;
      cursor.readBigEndian(4, state.dataOffset);
      // The offset counts from the start of the block. If there are several DATA blocks, the last
      // one stands.
      state.sequenceBase = static_cast<uint32_t>(blockStart) + state.dataOffset;
      reporter.logf(
          "  Have DATA chunk\n    Chunk ID     = 0x%08X\n    Chunk size   = %u bytes\n"
          "    Chunk offset = %u bytes (relative)\n    Seq. offset  = %u bytes (absolute)\n",
          {state.dataId, state.dataSize, state.dataOffset, state.sequenceBase});
    } else if (id == kLablId) {
      state.foundChunks |= kFoundLabl;
      state.lablId = id;
      state.lablSize = size;
      if (blockStart == previousStart) {
        // A block of size 0 is met again at the same place: same labels.
        reporter.logf("  Have LABL chunk\n");
        reporter.logf("  Read %u labels\n", {state.labelCount});
      } else {
        readLabelTable(state, input, blockStart, reporter);
      }
    }
    previousStart = blockStart;
    // The size includes the block's own head, so it leads directly to the next block. A size of 0
    // stays in place until blockCount is used up.
    blockStart += size;
  }

  if (!(state.foundChunks & kFoundData)) {
    reporter.printf("Not enough data to decode with\n");
    reporter.logf("  Insufficient data (exit code 0x%02X, needed 0x%02X)\n",
                  {state.foundChunks, 1});
    return false;
  }
  state.labels.settle();
  outputPath = outputPathFor(inputPath);
  return true;
}

}  // namespace tonvert
