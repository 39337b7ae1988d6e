// The standard layout of an RSEQ file, as tonvert makes one from a command
// stream and its labels: a 16-byte header; a DATA block whose 12-byte head is
// followed by the stream, padded with zeros to a multiple of four bytes; then,
// when there are labels, a LABL block: the count, the table of record offsets
// (counted from the count) and the records (key, name length, name), each
// padded to a multiple of four. readContainer reads such a file without a
// warning.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tonvert {

struct NamedPlace {
  uint32_t key;  // the stream offset named
  std::string_view name;
};

// Size of the standard file of a stream of `streamSize` bytes and `labels`;
// above UINT32_MAX the file's sizes cannot be written.
uint64_t standardRseqSize(uint64_t streamSize, std::span<const NamedPlace> labels);

// The file, or nothing when standardRseqSize is above UINT32_MAX.
std::optional<std::vector<uint8_t>> writeStandardRseq(std::span<const uint8_t> stream,
                                                      std::span<const NamedPlace> labels);

}  // namespace tonvert
