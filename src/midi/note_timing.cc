#include "midi/note_timing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace tonvert {
namespace {

// Heap order: the later release sorts as the smaller, so the top is the earliest.
constexpr auto later = [](const QueuedNote& a, const QueuedNote& b) { return a.key > b.key; };

// Radix passes over the end ticks less the earliest: linear in the notes
// whatever order they come in. A digit has about as many values as there are
// notes (4 to 11 bits), so the counting costs no more than the notes, even
// for the many small sorts a hostile stream can ask for. A pass whose digit
// all share is skipped.
[[gnu::noinline]] void radixSortByEnd(HeldNote* first, HeldNote* last, uint32_t earliest,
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

// Sorts [first, last) stably by end tick, all of them `earliest` or later:
// the few notes of music by insertion.
void sortByEnd(HeldNote* first, HeldNote* last, uint32_t earliest, Buffer<HeldNote>& room) {
  if (last - first >= 32) return radixSortByEnd(first, last, earliest, room);
  if (last - first < 2) return;  // `first` may be null
  for (HeldNote* p = first + 1; p < last; ++p) {
    const HeldNote moving = *p;
    HeldNote* q = p;
    for (; q != first && moving.endTick < q[-1].endTick; --q) *q = q[-1];
    *q = moving;
  }
}

// Moves the sorted notes [next, end), later than all queued, into the queue.
void enqueue(PendingReleases& r, const HeldNote* next, const HeldNote* end) {
  // As they come, they keep the heap valid when it is empty.
  const bool pushEach = !r.queue.empty();
  for (; next != end; ++next) {
    r.queue.push_back({uint64_t{next->endTick} << 32 | r.nextOrder++, next->note});
    if (pushEach) std::push_heap(r.queue.begin(), r.queue.end(), later);
  }
}

}  // namespace

// Those of the queue go before those of `notes` on equal end ticks. When a
// note of `notes` is due, all of them are sorted and those that stay join
// the queue.
void releaseDue(TrackState& track, uint32_t waitEnd) {
  PendingReleases& r = track.pendingReleases;
  const bool notesDue = !r.notes.empty() && r.earliest <= waitEnd;
  HeldNote* next = r.notes.data();
  HeldNote* const end = next + (notesDue ? r.notes.size() : 0);
  if (notesDue) sortByEnd(next, end, r.earliest, r.sortRoom);
  for (;;) {
    const bool noteDue = next != end && next->endTick <= waitEnd;
    const bool queuedDue = !r.queue.empty() && r.queue.front().endTick() <= waitEnd;
    if (queuedDue && (!noteDue || r.queue.front().endTick() <= next->endTick)) {
      writeRelease(track, r.queue.front().endTick(), r.queue.front().note);
      std::pop_heap(r.queue.begin(), r.queue.end(), later);
      r.queue.pop_back();
    } else if (noteDue) {
      writeRelease(track, next->endTick, next->note);
      ++next;
    } else {
      break;
    }
  }
  if (notesDue) {
    enqueue(r, next, end);
    r.notes.clear();
    r.earliest = UINT32_MAX;
  }
  r.nextDue = std::min(r.earliest, r.queue.empty() ? UINT32_MAX : r.queue.front().endTick());
}

void finishTrack(TrackState& track) {
  PendingReleases& r = track.pendingReleases;
  HeldNote* held = r.notes.data();
  HeldNote* const heldEnd = held + r.heldOver;
  uint32_t earliest = UINT32_MAX;
  for (const HeldNote* p = held; p != heldEnd; ++p) earliest = std::min(earliest, p->endTick);
  sortByEnd(held, heldEnd, earliest, r.sortRoom);
  std::sort(r.queue.begin(), r.queue.end(),
            [](const QueuedNote& a, const QueuedNote& b) { return a.key < b.key; });
  // All at the current time: the first carries the pending delta.
  const QueuedNote* queued = r.queue.begin();
  while (queued != r.queue.end() || held != heldEnd) {
    if (queued != r.queue.end() && (held == heldEnd || queued->endTick() <= held->endTick)) {
      writeEvent(track, 0x90 | track.index, (queued++)->note, 0x00);
    } else {
      writeEvent(track, 0x90 | track.index, (held++)->note, 0x00);
    }
  }
  for (; held != r.notes.data() + r.notes.size(); ++held) {
    writeEvent(track, 0x90 | track.index, held->note, 0x00);
  }
  r.clear();
  writeEvent(track, 0xFF, 0x2F, 0x00);
  track.active = false;
}

}  // namespace tonvert
