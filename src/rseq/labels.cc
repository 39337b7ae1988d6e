/*
 * Keeps labels in one vector that is filled in any order, then sorted and stripped of duplicate
 * keys by settle. Both lookups are binary searches and hold only on a settled table.
 */
#include "rseq/labels.h"

#include <algorithm>

namespace tonvert {

void LabelTable::reserve(size_t more) {
  if (labels_.capacity() - labels_.size() >= more) return;
  // Growing by half spares many small blocks a full copy each: 100 labels in a full vector, 10
  // more wanted, gives room for 150.
  labels_.reserve(std::max(labels_.size() + more, labels_.capacity() + labels_.capacity() / 2));
}

void LabelTable::settle() {
  std::stable_sort(labels_.begin(), labels_.end(),
                   [](const Label& a, const Label& b) { return a.key < b.key; });
  // Of equal keys the last one added stands last: keep it.
  auto out = labels_.begin();
  for (auto it = labels_.begin(); it != labels_.end(); ++it) {
    if (std::next(it) == labels_.end() || std::next(it)->key != it->key) *out++ = *it;
  }
  labels_.erase(out, labels_.end());
}

size_t LabelTable::firstFrom(uint32_t key) const {
  return static_cast<size_t>(
      std::lower_bound(labels_.begin(), labels_.end(), key,
                       [](const Label& label, uint32_t k) { return label.key < k; }) -
      labels_.begin());
}

size_t LabelTable::firstFrom(uint32_t key, size_t hint) const {
  const auto before = [](const Label& label, uint32_t k) { return label.key < k; };
  const auto at = [this](size_t i) { return labels_.begin() + static_cast<ptrdiff_t>(i); };
  hint = std::min(hint, labels_.size());
  if (hint > 0 && labels_[hint - 1].key >= key) {
    // Backwards: every label from `above` on lies at `key` or after it.
    size_t above = hint - 1;
    size_t step = 1;
    // With keys 0 to 9, hint 10 and key 2, `above` goes 9, 8, 6, 2, and the search covers indices
    // 0 and 1.
    for (; above >= step && labels_[above - step].key >= key; step *= 2) above -= step;
    const size_t below = above >= step ? above - step + 1 : 0;
    return static_cast<size_t>(std::lower_bound(at(below), at(above), key, before) - at(0));
  }
  // Forwards: every label before `below` lies before `key`.
  size_t below = hint;
  size_t probe = hint;
  // With keys 0 to 9, hint 0 and key 5, `probe` goes 0, 1, 3, 7, leaving indices 4 to 6 to search.
  for (size_t step = 1; probe < labels_.size() && labels_[probe].key < key; step *= 2) {
    below = probe + 1;
    probe += step;
  }
  return static_cast<size_t>(
      std::lower_bound(at(below), at(std::min(probe, labels_.size())), key, before) - at(0));
}

}  // namespace tonvert
