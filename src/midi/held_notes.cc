#include "midi/held_notes.h"

#include <array>
#include <bit>
#include <utility>

namespace tonvert {

// Radix passes over the end ticks less the earliest: linear in the notes
// whatever order they come in. A digit has about as many values as there are
// notes (4 to 11 bits), so the counting costs no more than the notes, even
// for the many small sorts a hostile stream can ask for. A pass whose digit
// all share is skipped.
void HeldNotes::radixSortByEnd(HeldNote* first, HeldNote* last, uint32_t earliest,
                               Buffer<HeldNote>& room) {
  const auto size = static_cast<size_t>(last - first);
  constexpr int kMostWidth = 11;
  constexpr int kMostPasses = (32 + 3) / 4;
  const int width = std::clamp(static_cast<int>(std::bit_width(size)), 4, kMostWidth);
  const uint32_t buckets = 1u << width;
  uint32_t span = 0;
  for (const HeldNote* p = first; p != last; ++p) span = std::max(span, p->endTick - earliest);
  const int passes = (std::bit_width(span) + width - 1) / width;
  const auto digit = [earliest, width, buckets](const HeldNote& n, int pass) {
    return ((n.endTick - earliest) >> (pass * width)) & (buckets - 1);
  };
  std::array<std::array<uint32_t, 1u << kMostWidth>, kMostPasses> counts;
  for (int pass = 0; pass < passes; ++pass) std::fill_n(counts[pass].begin(), buckets, 0);
  for (const HeldNote* p = first; p != last; ++p) {
    for (int pass = 0; pass < passes; ++pass) ++counts[pass][digit(*p, pass)];
  }
  if (room.size() < size) room.resize(size);
  HeldNote* from = first;
  HeldNote* to = room.data();
  for (int pass = 0; pass < passes; ++pass) {
    std::array<uint32_t, 1u << kMostWidth>& next = counts[pass];
    if (next[digit(*from, pass)] == size) continue;
    uint32_t offset = 0;
    for (uint32_t b = 0; b < buckets; ++b) offset += std::exchange(next[b], offset);
    for (size_t i = 0; i < size; ++i) to[next[digit(from[i], pass)]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + size, first);
}

}  // namespace tonvert
