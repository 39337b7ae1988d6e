// The one assembler of RSEQ files, for tests, tools, fuzz seeds, benchmarks
// and the bundled example. A StreamBuilder writes a command stream with named
// positions that jumps, calls and open-track commands may refer to before they
// are placed; a FileBuilder lays out the bytes of a file of any shape, faulty
// ones included (header fields, blocks of any tag, size and offset, label
// tables with bad records, truncation); buildRseq wraps a stream (and labels)
// in the header and block directory the way a well-formed file has them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace tonvert::testing {

// The variable-length number of the command stream.
std::vector<uint8_t> varLen(uint32_t value);

class StreamBuilder {
 public:
  // Names the current position.
  StreamBuilder& here(const std::string& name);
  uint32_t offsetOf(const std::string& name) const { return positions_.at(name); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  StreamBuilder& note(uint8_t note, uint8_t velocity, uint32_t length);
  StreamBuilder& wait(uint32_t ticks);
  StreamBuilder& openTrack(uint8_t slot, const std::string& target);
  StreamBuilder& jump(const std::string& target);
  StreamBuilder& call(const std::string& target);
  StreamBuilder& ret() { return raw({0xFD}); }
  StreamBuilder& end() { return raw({0xFF}); }
  StreamBuilder& program(uint8_t program) { return raw({0x81, program}); }
  StreamBuilder& pan(uint8_t value) { return raw({0xC0, value}); }
  StreamBuilder& volume(uint8_t value) { return raw({0xC1, value}); }
  StreamBuilder& tempo(uint16_t bpm) {
    return raw({0xE1, static_cast<uint8_t>(bpm >> 8), static_cast<uint8_t>(bpm)});
  }
  // Any bytes, commands or not.
  StreamBuilder& raw(const std::vector<uint8_t>& bytes);

  // The stream with every reference resolved; throws for unknown names.
  std::vector<uint8_t> build() const;

 private:
  StreamBuilder& reference(uint8_t command, const std::string& target);

  std::vector<uint8_t> bytes_;
  std::map<std::string, uint32_t> positions_;
  std::vector<std::pair<uint32_t, std::string>> references_;  // offset of 3-byte operand
};

struct LabelRecord {
  uint32_t key;  // stream offset
  std::string name;
};

inline constexpr uint32_t kRseqMagic = 0xFEFF0100;

// Raw bytes of a file, appended in order; numbers big-endian.
class FileBuilder {
 public:
  FileBuilder() = default;
  explicit FileBuilder(Bytes start) : bytes_(std::move(start)) {}  // goes on after `start`

  FileBuilder& tag(const char* tag);  // its first four characters
  FileBuilder& be32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  FileBuilder& be16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  FileBuilder& raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  FileBuilder& zeros(size_t count) {
    bytes_.resize(bytes_.size() + count);
    return *this;
  }
  FileBuilder& raw(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // The 16 bytes of an RSEQ header: identifier, magic, file size, header
  // size, block count. Nothing is added up to a larger header size.
  FileBuilder& header(uint16_t blockCount, uint16_t headerSize = 16, uint32_t fileSize = 0,
                      uint32_t magic = kRseqMagic);
  // A label record: key, name length, name (unpadded).
  FileBuilder& labelRecord(uint32_t key, const std::string& name);
  // Overwrites the big-endian field of `width` bytes at `at` (the bytes of it
  // that lie inside the file).
  FileBuilder& field(size_t at, uint32_t value, int width = 4);
  FileBuilder& fileSizeField() { return field(8, size()); }  // the header's, to the size so far
  FileBuilder& truncate(size_t size);

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A block: its tag, its size field (any value) and the bytes after its head.
Bytes block(const char* tag, uint32_t size, const Bytes& body = {});
// A DATA block: head, the stream's offset from the block's start (12: right
// after the head), the stream; when `pad`, zeros up to a multiple of four
// bytes, which the size field counts.
Bytes dataBlock(const Bytes& stream, uint32_t offset = 12, bool pad = true);
// A LABL block: head, record count, a table of record offsets (counted from
// the count), then the records in `labels` order; when `pad`, each record is
// padded to a multiple of four bytes.
Bytes lablBlock(const std::vector<LabelRecord>& labels, bool pad = true);
Bytes labelRecord(uint32_t key, const std::string& name);  // unpadded

// A header with the given fields (zeros after its 16 bytes up to a larger
// `headerSize`; `blockCount` < 0: the number of blocks given) and the file
// size field right, then the blocks as given.
Bytes container(const std::vector<Bytes>& blocks, uint16_t headerSize = 16, int blockCount = -1,
                uint32_t magic = kRseqMagic);

// `file` with the big-endian field of `width` bytes at `at` set to `value`.
Bytes withField(Bytes file, size_t at, uint32_t value, int width = 4);

// header (16 bytes) | DATA block (12-byte head, then the stream) | LABL block
// when `labels` is not empty or `labelBlock` asks for one.
Bytes buildRseq(const Bytes& stream, const std::vector<LabelRecord>& labels = {},
                bool labelBlock = false);

// `records` label records back to back, each naming the stream offset of its
// number, each name running on to the end of the file over the records after
// it; a stream of `records` unknown command bytes passes every key. What the
// names spell out grows with the square of the records.
Bytes overlappingLabels(uint32_t records);

// File offset of the first command in a file made by buildRseq.
inline constexpr uint32_t kStreamStart = 16 + 12;

}  // namespace tonvert::testing
