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
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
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

const Label* LabelMap::firstFrom(uint32_t key) {
  settle();
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint32_t k) { return e.key < k; });
  return it == entries_.end() ? nullptr : &*it;
}

}  // namespace tonvert
