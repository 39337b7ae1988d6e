// The labels of a file: names for stream offsets, read from its LABL blocks.
// A label is kept as its key and where its name lies in the input, offset
// and length as checked when the record was read, so the name is never
// measured again: 12 bytes per record read, whatever the names. Of the
// records naming one key, the one added last stays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/limits.h"

namespace tonvert {

struct Label {
  uint32_t key;         // stream offset
  uint32_t name;        // file offset of the name
  uint32_t nameLength;  // the name lies wholly inside the input
};

class LabelTable {
 public:
  void clear() { labels_.clear(); }
  // Empty; keeps the storage only if it is `bytes` or less.
  void clearKeeping(size_t bytes) {
    if (labels_.capacity() * sizeof(Label) > bytes) {
      std::vector<Label>().swap(labels_);
    } else {
      labels_.clear();
    }
  }
  // Room for `more` records, growing by at least half.
  void reserve(size_t more);
  // `key` is named by the `length` bytes at `name`, which lie inside the input.
  void add(uint32_t key, uint32_t name, uint32_t length) { labels_.push_back({key, name, length}); }
  // Sorts by key and keeps the last record of each key: after the last add,
  // before any lookup.
  void settle();

  size_t size() const { return labels_.size(); }
  const Label& operator[](size_t i) const { return labels_[i]; }
  // The index of the first label whose key is `key` or more; size() if none.
  size_t firstFrom(uint32_t key) const;
  // The same, searched from `hint`, the answer for another key: from there
  // in steps that double towards `key` (either way), O(log distance), so a
  // reader moving forward pays amortised O(1) per label it passes, and a
  // hint that is the answer costs two comparisons.
  size_t firstFrom(uint32_t key, size_t hint) const;
  // The name of label `i` in `input`, the input it was read from.
  std::string_view name(size_t i, std::span<const uint8_t> input) const {
    return {reinterpret_cast<const char*>(input.data()) + labels_[i].name, labels_[i].nameLength};
  }
  // How many labels, the first in key order, a file's facts or listing show:
  // those whose labelOutputCost adds up to at most `limit`.
  size_t shownWithin(uint64_t limit) const {
    size_t shown = 0;
    for (uint64_t cost = 0; shown < labels_.size(); ++shown) {
      cost += labelOutputCost(labels_[shown].nameLength);
      if (cost > limit) break;
    }
    return shown;
  }

 private:
  std::vector<Label> labels_;
};

}  // namespace tonvert
