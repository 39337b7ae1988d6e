/*
 * Checks the 16-byte file header, then walks the blocks, each starting where the last start plus
 * its size field points. DATA fixes where the command stream begins; LABL blocks go through
 * readLabelTable, which appends to one shared label table under one record limit for the whole
 * file. The labels are settled after the walk, once a DATA block was met.
 */
#include "rseq/container.h"

#include <algorithm>

#include "common/byte_cursor.h"

namespace tonvert {
namespace {

uint32_t bigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

uint32_t readLabelTable(std::span<const uint8_t> input, uint64_t blockStart, LabelTable& labels,
                        uint64_t& recordsRead, Reporter& reporter) {
  ByteCursor cursor(input, blockStart + 8);
  uint32_t count = 0;
  cursor.readBigEndian(4, count);  // the caller has checked the block head
  const auto base = static_cast<uint32_t>(blockStart + 8);
  reporter.report(Event::kLabelTable);

  const uint64_t tableStart = blockStart + 12;
  // The count comes from the file, so it is cut to the whole 4-byte entries that fit before the
  // end; the loop can then index the input directly.
  const uint64_t entriesInFile = tableStart < input.size() ? (input.size() - tableStart) / 4 : 0;
  const uint64_t entries = std::min<uint64_t>(count, entriesInFile);
  if (entries < count) reporter.report(Event::kLabelTablePastEnd);
  const uint64_t limit = labelRecordLimit(input.size());
  // `recordsRead` must not exceed `limit` on entry, or the subtraction wraps; the loop keeps to
  // this by stopping at equality.
  labels.reserve(std::min(entries, limit - recordsRead));
  for (uint64_t i = 0; i < entries; ++i) {
    if (recordsRead == limit) {
      reporter.report(Event::kLabelLimit);
      break;
    }
    // Counted before the record is tested, so records that turn out bad use up the limit as well.
    ++recordsRead;
    // A table entry counts from the count field: with the block at 0x40, `base` is 0x48, and an
    // entry of 0x10 puts the record at 0x58.
    const uint32_t record = bigEndian(input.data() + tableStart + 4 * i, 4) + base;  // wraps
    ByteCursor at(input, record);
    uint32_t key = 0;
    uint32_t length = 0;
    if (!at.readBigEndian(4, key) || !at.readBigEndian(4, length) || !at.holds(length)) {
      reporter.report(Event::kLabelRecordPastEnd, {record});
      continue;
    }
    labels.add(key, static_cast<uint32_t>(at.position()), length);
  }
  reporter.report(Event::kLabelsRead, {count});
  return count;
}

Container readContainer(std::span<const uint8_t> input, Reporter& reporter, LabelTable labels) {
  Container container{input, false, 0, {}, std::move(labels)};
  container.labels.clear();
  reporter.limitLog(logLimit(input.size()));
  reporter.report(Event::kStateReset);
  reporter.report(Event::kReadingHeader);

  // A short header reads as zeros where its bytes are missing.
  uint8_t h[16] = {};
  std::copy_n(input.begin(), std::min<size_t>(input.size(), 16), h);
  const uint32_t id = h[0] | h[1] << 8 | h[2] << 16 | static_cast<uint32_t>(h[3]) << 24;
  const uint32_t magic = bigEndian(h + 4, 4);
  const auto headerSize = static_cast<uint16_t>(bigEndian(h + 12, 2));
  const auto blockCount = static_cast<uint16_t>(bigEndian(h + 14, 2));
  const bool valid = input.size() >= 16 && id == kRseqId && magic == kRseqMagic;
  reporter.report(valid ? Event::kHeaderOk : Event::kBadHeader);
  reporter.report(Event::kHeader, {id, magic, bigEndian(h + 8, 4), headerSize, blockCount});
  if (!valid) return container;

  ByteCursor cursor(input);
  // Held in 64 bits: at most 65535 sizes below 2^32 are added, so the sum cannot wrap or reach the
  // UINT64_MAX that stands for no previous block.
  uint64_t blockStart = headerSize;
  uint64_t previousStart = UINT64_MAX;
  uint64_t labelRecordsRead = 0;
  uint32_t labelCount = 0;
  for (unsigned i = 0; i < blockCount; ++i) {
    cursor.seek(blockStart);
    uint32_t tag = 0;
    uint32_t size = 0;
    // DATA and LABL need four bytes past tag and size, so these are tested here and their later
    // reads go unchecked.
    const bool headRead = cursor.readIdentifier(tag) && cursor.readBigEndian(4, size) &&
                          ((tag != kDataId && tag != kLablId) || cursor.holds(4));
    if (!headRead) {
      reporter.report(Event::kBlockPastEnd, {blockStart});
      break;
    }
    container.blocks.push_back({tag, blockStart, size});
    if (tag == kDataId) {
      container.decodable = true;
      uint32_t dataOffset = 0;
      cursor.readBigEndian(4, dataOffset);
      // The offset counts from the block's start: 12 in a block at 16 gives 28. A later DATA block
      // replaces this place.
      container.sequenceBase = static_cast<uint32_t>(blockStart) + dataOffset;
      reporter.report(Event::kDataBlock, {tag, size, dataOffset, container.sequenceBase});
    } else if (tag == kLablId) {
      if (blockStart == previousStart) {
        // A block of size 0 is met again at the same place: same labels.
        reporter.report(Event::kLabelTable);
        reporter.report(Event::kLabelsRead, {labelCount});
      } else {
        labelCount =
            readLabelTable(input, blockStart, container.labels, labelRecordsRead, reporter);
      }
    }
    previousStart = blockStart;
    blockStart += size;
  }

  if (!container.decodable) {
    // The blocks found as bits, DATA 1 and LABL 2, and the bits needed.
    const bool labels = std::any_of(container.blocks.begin(), container.blocks.end(),
                                    [](const Block& block) { return block.tag == kLablId; });
    reporter.report(Event::kNoData, {labels ? 2 : 0, 1});
    return container;
  }
  container.labels.settle();
  return container;
}

}  // namespace tonvert
