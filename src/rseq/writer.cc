/*
 * Builds an RSEQ file in memory: header, one DATA block with the stream and, if there are labels,
 * one LABL block. The total size is computed first and written into the header, so the size
 * functions and the writing steps must agree byte for byte.
 */
#include "rseq/writer.h"

#include <algorithm>

#include "rseq/container.h"

namespace tonvert {
namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kDataHead = 12;
constexpr uint64_t kLablHead = 12;  // tag, size, count

// Rounds up to a multiple of 4: 13 gives 16, 12 stays 12.
constexpr uint64_t padded(uint64_t size) { return (size + 3) / 4 * 4; }

uint64_t lablSize(std::span<const NamedPlace> labels) {
  if (labels.empty()) return 0;
  uint64_t size = kLablHead + 4 * labels.size();
  // Each record is key, length and name, padded: a name of 3 bytes takes 12.
  for (const NamedPlace& label : labels) size += padded(8 + label.name.size());
  return size;
}

class Writer {
 public:
  explicit Writer(uint64_t size) { bytes_.reserve(size); }
  void be(uint32_t value, int width = 4) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  void tag(uint32_t id) {  // its bytes little-endian, as identifiers are held
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(id >> shift));
  }
  void raw(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  // Pads the whole file's length with zeros, which equals padding the block or record because each
  // of them starts at a multiple of 4.
  void pad() { bytes_.resize(padded(bytes_.size())); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

uint64_t standardRseqSize(uint64_t streamSize, std::span<const NamedPlace> labels) {
  return kHeaderSize + padded(kDataHead + streamSize) + lablSize(labels);
}

std::optional<std::vector<uint8_t>> writeStandardRseq(std::span<const uint8_t> stream,
                                                      std::span<const NamedPlace> labels) {
  const uint64_t size = standardRseqSize(stream.size(), labels);
  // Every size and offset written below is at most this total, so the casts to 32 bits lose
  // nothing.
  if (size > UINT32_MAX) return std::nullopt;
  Writer out(size);
  out.tag(kRseqId);
  out.be(kRseqMagic);
  out.be(static_cast<uint32_t>(size));
  out.be(kHeaderSize, 2);
  out.be(labels.empty() ? 1 : 2, 2);

  out.tag(kDataId);
  out.be(static_cast<uint32_t>(padded(kDataHead + stream.size())));
  out.be(kDataHead);
  out.raw(stream);
  out.pad();

  if (!labels.empty()) {
    out.tag(kLablId);
    out.be(static_cast<uint32_t>(lablSize(labels)));
    out.be(static_cast<uint32_t>(labels.size()));
    // Record offsets count from the count field, 8 bytes into the block.
    uint64_t record = 4 + 4 * labels.size();
    // Must advance exactly as the records are written below: for two labels the first record is at
    // 12, and a one-byte name puts the second at 24.
    for (const NamedPlace& label : labels) {
      out.be(static_cast<uint32_t>(record));
      record += padded(8 + label.name.size());
    }
    for (const NamedPlace& label : labels) {
      out.be(label.key);
      out.be(static_cast<uint32_t>(label.name.size()));
      out.raw({reinterpret_cast<const uint8_t*>(label.name.data()), label.name.size()});
      out.pad();
    }
  }
  // bytes() returns a reference, so without the move the whole file would be copied.
  return std::move(out.bytes());
}

}  // namespace tonvert
