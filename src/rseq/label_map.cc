#include "rseq/label_map.h"

#include <algorithm>

namespace tonvert {

void LabelMap::clear() {
  entries_.clear();
  settledSize_ = 0;
}

void LabelMap::set(uint32_t key, std::string_view name) {
  entries_.push_back({key, name});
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

const Label* LabelMap::firstFrom(uint32_t key) {
  settle();
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint32_t k) { return e.key < k; });
  return it == entries_.end() ? nullptr : &*it;
}

}  // namespace tonvert
