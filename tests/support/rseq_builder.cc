/*
 * Assembles byte streams and files by appending to growing vectors, then patches values that are
 * known only later. StreamBuilder leaves three zero bytes for each target and fills them in
 * build(), once the names have been placed. FileBuilder writes a size or offset field first and
 * overwrites it through field() when the bytes it describes exist. The free functions stack these
 * layers: blocks are built separately, container() joins them behind a header, and buildRseq()
 * starts from a finished stream.
 */
#include "support/rseq_builder.h"

#include <algorithm>
#include <stdexcept>

namespace tonvert::testing {
// Counts the seven-bit groups beyond the last, then writes them high to low with the top bit set
// on all but the last: 200 gives 0x81 0x48. Zero still gives one byte.
std::vector<uint8_t> varLen(uint32_t value) {
  std::vector<uint8_t> out;
  int groups = 0;
  for (uint32_t rest = value; rest > 0x7F; rest >>= 7) ++groups;
  for (int i = groups; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(((value >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
  }
  return out;
}

// Placing a name again moves it, and references made earlier follow, since build() looks up the
// final position.
StreamBuilder& StreamBuilder::here(const std::string& name) {
  positions_[name] = size();
  return *this;
}

StreamBuilder& StreamBuilder::note(uint8_t note, uint8_t velocity, uint32_t length) {
  raw({note, velocity});
  return raw(varLen(length));
}

StreamBuilder& StreamBuilder::wait(uint32_t ticks) {
  raw({0x80});
  return raw(varLen(ticks));
}

StreamBuilder& StreamBuilder::openTrack(uint8_t slot, const std::string& target) {
  raw({0x88, slot});
  // Recorded before the zeros are appended, so the offset is that of the operand's first byte.
  references_.emplace_back(size(), target);
  return raw({0, 0, 0});
}

StreamBuilder& StreamBuilder::jump(const std::string& target) { return reference(0x89, target); }
StreamBuilder& StreamBuilder::call(const std::string& target) { return reference(0x8A, target); }

StreamBuilder& StreamBuilder::reference(uint8_t command, const std::string& target) {
  raw({command});
  references_.emplace_back(size(), target);
  return raw({0, 0, 0});
}

StreamBuilder& StreamBuilder::raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Patches a copy, so the builder can be extended and built again. Operands keep the low 24 bits of
// a position.
std::vector<uint8_t> StreamBuilder::build() const {
  std::vector<uint8_t> out = bytes_;
  for (const auto& [at, name] : references_) {
    const auto it = positions_.find(name);
    if (it == positions_.end()) throw std::invalid_argument("unknown stream position " + name);
    out[at] = static_cast<uint8_t>(it->second >> 16);
    out[at + 1] = static_cast<uint8_t>(it->second >> 8);
    out[at + 2] = static_cast<uint8_t>(it->second);
  }
  return out;
}

FileBuilder& FileBuilder::tag(const char* tag) {
  bytes_.insert(bytes_.end(), tag, tag + 4);
  return *this;
}

FileBuilder& FileBuilder::header(uint16_t blockCount, uint16_t headerSize, uint32_t fileSize,
                                 uint32_t magic) {
  return tag("RSEQ").be32(magic).be32(fileSize).be16(headerSize).be16(blockCount);
}

FileBuilder& FileBuilder::labelRecord(uint32_t key, const std::string& name) {
  return be32(key).be32(static_cast<uint32_t>(name.size())).raw(name);
}

// `width` must be at most 4, because larger shifts of a 32-bit value are undefined.
FileBuilder& FileBuilder::field(size_t at, uint32_t value, int width) {
  for (int i = 0; i < width && at + i < bytes_.size(); ++i) {
    bytes_[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  }
  return *this;
}

FileBuilder& FileBuilder::truncate(size_t size) {
  bytes_.resize(std::min(size, bytes_.size()));
  return *this;
}

Bytes block(const char* tag, uint32_t size, const Bytes& body) {
  return FileBuilder().tag(tag).be32(size).raw(body).bytes();
}

Bytes dataBlock(const Bytes& stream, uint32_t offset, bool pad) {
  FileBuilder out;
  out.tag("DATA").be32(0).be32(offset).raw(stream);
  // The outer remainder keeps an aligned block from gaining four zeros; a size of 17 gets three.
  if (pad) out.zeros((4 - out.size() % 4) % 4);
  return out.field(4, out.size()).bytes();
}

Bytes lablBlock(const std::vector<LabelRecord>& labels, bool pad) {
  FileBuilder body;
  body.be32(static_cast<uint32_t>(labels.size()));
  body.zeros(4 * labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    // The body starts at the count, so its size before the append is the record's offset. With two
    // labels the first record lies at 12; a three-letter name pads it to 12 bytes, putting the
    // second at 24.
    body.field(4 + 4 * i, body.size()).labelRecord(labels[i].key, labels[i].name);
    while (pad && body.size() % 4 != 0) body.zeros(1);
  }
  return block("LABL", body.size() + 8, body.bytes());
}

Bytes labelRecord(uint32_t key, const std::string& name) {
  return FileBuilder().labelRecord(key, name).bytes();
}

Bytes container(const std::vector<Bytes>& blocks, uint16_t headerSize, int blockCount,
                uint32_t magic) {
  FileBuilder file;
  file.header(static_cast<uint16_t>(blockCount < 0 ? blocks.size() : blockCount), headerSize, 0,
              magic);
  // A `headerSize` below 16 changes only the field; all 16 bytes are still written.
  if (headerSize > 16) file.zeros(headerSize - 16u);
  for (const Bytes& b : blocks) file.raw(b);
  return file.fileSizeField().bytes();
}

Bytes withField(Bytes file, size_t at, uint32_t value, int width) {
  return FileBuilder(std::move(file)).field(at, value, width).bytes();
}

Bytes buildRseq(const Bytes& stream, const std::vector<LabelRecord>& labels, bool labelBlock) {
  std::vector<Bytes> blocks = {dataBlock(stream)};
  if (labelBlock || !labels.empty()) blocks.push_back(lablBlock(labels));
  return container(blocks);
}

Bytes overlappingLabels(uint32_t records) {
  Bytes stream(records, 0x82);
  stream.push_back(0xFF);
  FileBuilder file;
  file.header(2).raw(dataBlock(stream));
  const uint32_t lablStart = file.size();
  file.tag("LABL").be32(0).be32(records);
  const uint32_t firstRecord = 4 + 4 * records;  // counted from the count field
  const uint32_t fileEnd = lablStart + 8 + firstRecord + 8 * records;
  for (uint32_t i = 0; i < records; ++i) file.be32(firstRecord + 8 * i);
  for (uint32_t i = 0; i < records; ++i) {
    // The name starts after its record's key and length. With two records, lablStart is 32 and
    // fileEnd 68, so the names start at 60 and 68 with lengths 8 and 0.
    const uint32_t nameStart = lablStart + 8 + firstRecord + 8 * i + 8;
    file.be32(i).be32(fileEnd - nameStart);
  }
  return file.bytes();
}

}  // namespace tonvert::testing
