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

// The header's fields, a short header read as zeros where its bytes are missing.
struct Header {
  uint32_t id = 0;
  uint32_t magic = 0;
  uint32_t fileSize = 0;
  uint16_t headerSize = 0;
  uint16_t blockCount = 0;
};

Header readHeader(std::span<const uint8_t> input) {
  uint8_t bytes[16] = {};
  std::copy_n(input.begin(), std::min<size_t>(input.size(), 16), bytes);
  return {bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24,
          bigEndian(bytes + 4, 4), bigEndian(bytes + 8, 4),
          static_cast<uint16_t>(bigEndian(bytes + 12, 2)),
          static_cast<uint16_t>(bigEndian(bytes + 14, 2))};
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
  const uint64_t entriesInFile = tableStart < input.size() ? (input.size() - tableStart) / 4 : 0;
  const uint64_t entries = std::min<uint64_t>(count, entriesInFile);
  if (entries < count) reporter.report(Event::kLabelTablePastEnd);
  const uint64_t limit = labelRecordLimit(input.size());
  labels.reserve(std::min(entries, limit - recordsRead));
  for (uint64_t i = 0; i < entries; ++i) {
    if (recordsRead == limit) {
      reporter.report(Event::kLabelLimit);
      break;
    }
    ++recordsRead;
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

  const Header h = readHeader(input);
  const bool valid = input.size() >= 16 && h.id == kRseqId && h.magic == kRseqMagic;
  reporter.report(valid ? Event::kHeaderOk : Event::kBadHeader);
  reporter.report(Event::kHeader, {h.id, h.magic, h.fileSize, h.headerSize, h.blockCount});
  if (!valid) return container;

  ByteCursor cursor(input);
  uint64_t blockStart = h.headerSize;
  uint64_t previousStart = UINT64_MAX;
  uint64_t labelRecordsRead = 0;
  uint32_t labelCount = 0;
  for (unsigned i = 0; i < h.blockCount; ++i) {
    cursor.seek(blockStart);
    uint32_t id = 0;
    uint32_t size = 0;
    const bool headRead = cursor.readIdentifier(id) && cursor.readBigEndian(4, size) &&
                          ((id != kDataId && id != kLablId) || cursor.holds(4));
    if (!headRead) {
      reporter.report(Event::kBlockPastEnd, {blockStart});
      break;
    }
    container.blocks.push_back({id, blockStart, size});
    if (id == kDataId) {
      container.decodable = true;
      uint32_t dataOffset = 0;
      cursor.readBigEndian(4, dataOffset);
      container.sequenceBase = static_cast<uint32_t>(blockStart) + dataOffset;
      reporter.report(Event::kDataBlock, {id, size, dataOffset, container.sequenceBase});
    } else if (id == kLablId) {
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
