// The labels of a file: names for stream offsets, read from its LABL blocks.
// A label is kept as its key and the file offset of its record, whose bytes
// hold the name: 8 bytes per record read, whatever the names. Of the records
// naming one key, the one added last stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tonvert {

struct Label {
  uint32_t key;     // stream offset
  uint32_t record;  // file offset of the record: key, name length, name
};

class LabelTable {
 public:
  void clear() { labels_.clear(); }
  // Room for `more` records, growing by at least half.
  void reserve(size_t more);
  // The record at `record`, which lies wholly inside the input, names `key`.
  void add(uint32_t key, uint32_t record) { labels_.push_back({key, record}); }
  // Sorts by key and keeps the last record of each key: after the last add,
  // before any lookup.
  void settle();

  size_t size() const { return labels_.size(); }
  const Label& operator[](size_t i) const { return labels_[i]; }
  // The index of the first label whose key is `key` or more; size() if none.
  size_t firstFrom(uint32_t key) const;
  // The name of label `i`, all of its bytes, in `input`.
  std::string_view name(size_t i, std::span<const uint8_t> input) const;

 private:
  std::vector<Label> labels_;
};

}  // namespace tonvert
