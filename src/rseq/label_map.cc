/*
 * Collects label records by appending them and puts off the sorting. A set drops the index; the
 * next lookup settles the entries into ascending, unique keys and builds a page table over them,
 * which narrows its binary search to a few labels.
 */
#include "rseq/label_map.h"

#include <algorithm>

namespace tonvert {

void LabelMap::clear() {
  entries_.clear();
  settledSize_ = 0;
  indexed_ = false;
}

void LabelMap::set(uint32_t key, std::string_view name) {
  entries_.push_back({key, name});
  indexed_ = false;
  // Waiting for twice the settled size plus 1024 keeps the sorting cost per record low, yet
  // repeats cannot pile up: with 3 keys settled, the next compaction comes at 1030 entries.
  if (entries_.size() >= 2 * settledSize_ + 1024) settle();
}

void LabelMap::settle() {
  if (settledSize_ == entries_.size()) return;
  // The settled front is sorted already: sort what was set since and merge,
  // both stable. Tables mostly list their labels in key order, which then
  // costs no more than one look at each.
  const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  const auto added = entries_.begin() + static_cast<std::ptrdiff_t>(settledSize_);
  if (!std::is_sorted(added, entries_.end(), byKey)) {
    std::stable_sort(added, entries_.end(), byKey);
  }
  // If the added keys start at or above the last settled one, the two runs are already in order as
  // they stand.
  if (added != entries_.begin() && added->key < std::prev(added)->key) {
    std::inplace_merge(entries_.begin(), added, entries_.end(), byKey);
  }
  // Of equal keys the last one set stands last: keep it.
  auto out = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (std::next(it) != entries_.end() && std::next(it)->key == it->key) continue;
    *out++ = *it;
  }
  entries_.erase(out, entries_.end());
  settledSize_ = entries_.size();
}

size_t LabelMap::size() {
  settle();
  return entries_.size();
}

std::optional<std::string_view> LabelMap::find(uint32_t key) {
  const Label* label = firstFrom(key);
  if (label == nullptr || label->key != key) return std::nullopt;
  return label->name;
}

const Label* LabelMap::firstFrom(uint32_t key, const Label* from) {
  const Label* const end = entries_.data() + entries_.size();
  for (int step = 0; step < 4 && from != end; ++step, ++from) {
    if (from->key >= key) return from;
  }
  return firstFrom(key);
}

void LabelMap::index() {
  settle();
  indexed_ = true;
  pageStart_.clear();
  if (entries_.empty()) return;
  // Held in 64 bits because the page count adds 1, which would wrap to 0 for key 0xFFFFFFFF at
  // shift 0.
  const uint64_t lastKey = entries_.back().key;
  pageShift_ = 0;
  while ((lastKey >> pageShift_) + 1 > 4 * entries_.size()) ++pageShift_;
  const auto pages = static_cast<size_t>(lastKey >> pageShift_) + 1;
  pageStart_.reserve(pages + 1);
  size_t entry = 0;
  // One start more than there are pages, so that the last page has an end too. Keys 0, 100 and 200
  // give shift 5, 7 pages and the starts 0 1 1 1 2 2 2 3.
  for (size_t page = 0; page <= pages; ++page) {
    while (entry < entries_.size() && (entries_[entry].key >> pageShift_) < page) ++entry;
    pageStart_.push_back(static_cast<uint32_t>(entry));
  }
}

const Label* LabelMap::firstFrom(uint32_t key) {
  if (!indexed_) index();
  const size_t page = key >> pageShift_;
  if (page + 1 >= pageStart_.size()) return nullptr;  // past the last label, or none
  const auto first = entries_.begin() + pageStart_[page];
  const auto last = entries_.begin() + pageStart_[page + 1];
  // With no such key in the page this stops at the page's end, the first label of a later page: in
  // the example of index(), key 40 falls in the empty page 1 and finds 100.
  auto it =
      std::lower_bound(first, last, key, [](const Entry& e, uint32_t k) { return e.key < k; });
  return it == entries_.end() ? nullptr : &*it;
}

}  // namespace tonvert
