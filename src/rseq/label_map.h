// Label names by stream offset. Setting a key's name replaces any name it
// had, so of two records with one key the one set later stays. Names are views
// of the input bytes (any byte value, zero included, with their own length):
// the input must outlive the map.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tonvert {

struct Label {
  uint32_t key;  // stream offset
  std::string_view name;
};

class LabelMap {
 public:
  void clear();
  void set(uint32_t key, std::string_view name);
  size_t size();

  // The name whose key equals `key` exactly; no nearest match.
  std::optional<std::string_view> find(uint32_t key);
  // The label with the smallest key not below `key`, or null: lets the
  // decoder skip lookups until the stream reaches the next labelled offset.
  // Valid until the map changes.
  const Label* firstFrom(uint32_t key);
  // The same, given `from`, a label of the unchanged map (or its end) with no
  // label before it at or after `key`: the next few labels are tried before
  // a search, so a stream that passes labels one by one finds each cheaply.
  const Label* firstFrom(uint32_t key, const Label* from);

 private:
  using Entry = Label;
  // Sorts by key and keeps the last name set for each key. Also runs while
  // labels are read, so that many records naming few keys stay small.
  void settle();
  // Builds pageStart_: the keys are cut into pages of 2^pageShift_, at most
  // four pages per label, and pageStart_[p] is the first entry in page p or
  // after. A search then looks only at the labels of one page.
  void index();

  std::vector<Entry> entries_;
  size_t settledSize_ = 0;
  bool indexed_ = false;
  int pageShift_ = 0;
  std::vector<uint32_t> pageStart_;
};

}  // namespace tonvert
