#include "midi/note_timing.h"

#include <algorithm>
#include <array>
#include <utility>

#include "midi/event_writer.h"

namespace tonvert {
namespace {

// The order of releases: by end tick, ties in note-on order.
uint64_t orderKey(const PendingRelease& r) {
  return static_cast<uint64_t>(r.endTick) << 32 | r.sequence;
}
// Function objects rather than functions, so that sorts and heaps inline them.
constexpr auto earlierRelease = [](const PendingRelease& a, const PendingRelease& b) {
  return orderKey(a) < orderKey(b);
};
// Heap order: the later release sorts as the smaller one, so the top of the
// heap is the earliest.
constexpr auto laterRelease = [](const PendingRelease& a, const PendingRelease& b) {
  return orderKey(a) > orderKey(b);
};

void insertionSort(PendingRelease* first, PendingRelease* last) {
  for (PendingRelease* p = first + 1; p < last; ++p) {
    const PendingRelease moving = *p;
    PendingRelease* q = p;
    for (; q != first && earlierRelease(moving, q[-1]); --q) *q = q[-1];
    *q = moving;
  }
}

// Stable radix sort of [first, last) by the 32-bit field `key` picks, 11
// bits per pass from the least significant, through `buffer` (as long as the
// range); a pass whose digit all notes share is skipped.
template <typename Key>
void sortByField(PendingRelease* first, PendingRelease* last, PendingRelease* buffer, Key key) {
  constexpr int kBits = 11;
  constexpr uint32_t kMask = (1u << kBits) - 1;
  constexpr int kPasses = 3;
  const auto size = static_cast<size_t>(last - first);
  std::array<std::array<uint32_t, kMask + 1>, kPasses> count{};
  for (const PendingRelease* p = first; p != last; ++p) {
    const uint32_t k = key(*p);
    ++count[0][k & kMask];
    ++count[1][(k >> kBits) & kMask];
    ++count[2][k >> (2 * kBits)];
  }
  PendingRelease* from = first;
  PendingRelease* to = buffer;
  for (int pass = 0; pass < kPasses; ++pass) {
    const int shift = pass * kBits;
    std::array<uint32_t, kMask + 1>& next = count[pass];
    if (next[(key(*first) >> shift) & kMask] == size) continue;
    uint32_t offset = 0;
    for (uint32_t& bucket : next) offset += std::exchange(bucket, offset);
    for (const PendingRelease* p = from; p != from + size; ++p) {
      to[next[(key(*p) >> shift) & kMask]++] = *p;
    }
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + size, first);
}

// Sorts by orderKey: mostly one or two notes, by insertion; many by two
// stable radix sorts, by sequence (unless in that order already, as notes
// moved to the bag one wait after another are) and then by end tick.
// Linear in the notes whatever order their ends come in, and with sequential
// passes over memory, which an in-place permutation of hundreds of
// thousands of notes is not.
void sortReleases(PendingRelease* first, PendingRelease* last,
                  std::vector<PendingRelease>& buffer) {
  const auto size = static_cast<size_t>(last - first);
  if (size < 64) {
    if (size > 1) insertionSort(first, last);
    return;
  }
  if (buffer.size() < size) buffer.resize(size);
  const auto bySequence = [](const PendingRelease& a, const PendingRelease& b) {
    return a.sequence < b.sequence;
  };
  if (!std::is_sorted(first, last, bySequence)) {
    sortByField(first, last, buffer.data(), [](const PendingRelease& r) { return r.sequence; });
  }
  sortByField(first, last, buffer.data(), [](const PendingRelease& r) { return r.endTick; });
}

const PendingRelease& heldEarliest(const PendingReleases& r) {
  return r.heldSorted ? r.heldOverWait[r.heldSize - 1] : r.heldOverWait[0];
}

// Removes heldEarliest(r). The bag has no order: its last note fills the gap.
void popHeldEarliest(PendingReleases& r) {
  std::vector<PendingRelease>& held = r.heldOverWait;
  if (!r.heldSorted) std::pop_heap(held.begin(), held.begin() + r.heldSize, laterRelease);
  held[r.heldSize - 1] = held.back();
  held.pop_back();
  --r.heldSize;
}

// Moves the clock to `due` and writes its release.
void release(TrackState& track, const PendingRelease& due, uint32_t& remaining) {
  const uint32_t sinceNow = due.endTick - track.trackTime;
  track.pendingDelta += sinceNow;
  detail::writeRelease(track, due.note);
  track.trackTime = due.endTick;
  remaining -= sinceNow;
}

// release() for each of the sorted notes [first, last), with room made once
// for all whose delta time needs no filler.
void releaseInOrder(TrackState& track, const PendingRelease* first, const PendingRelease* last,
                    uint32_t& remaining) {
  const auto status = static_cast<uint8_t>(0x90 | track.index);
  char8_t* out = track.eventBytes.room(8 * static_cast<size_t>(last - first));
  for (const PendingRelease* due = first; due != last; ++due) {
    const uint32_t sinceNow = due->endTick - track.trackTime;
    const uint32_t delta = track.pendingDelta + sinceNow;
    if (delta > detail::kMaxDelta) {
      track.eventBytes.commitTo(out);
      release(track, *due, remaining);
      out = track.eventBytes.room(8 * static_cast<size_t>(last - due));
      continue;
    }
    detail::putEvent(out, delta,
                     std::array<uint8_t, 3>{status, static_cast<uint8_t>(due->note), 0x00});
    track.pendingDelta = 0;
    track.trackTime = due->endTick;
    remaining -= sinceNow;
  }
  track.eventBytes.commitTo(out);
}

// Writes the releases of `notes` in their order, all at the current time:
// after the first, which carries the pending delta, each takes four bytes,
// room for all of them made at once.
void releaseNow(TrackState& track, const std::vector<PendingRelease>& notes) {
  if (notes.empty()) return;
  detail::writeRelease(track, notes.front().note);
  const size_t rest = notes.size() - 1;
  char8_t* out = track.eventBytes.room(4 * rest);
  const auto status = static_cast<uint8_t>(0x90 | track.index);
  for (size_t i = 1; i < notes.size(); ++i) {
    detail::putEvent(out, 0,
                     std::array<uint8_t, 3>{status, static_cast<uint8_t>(notes[i].note), 0x00});
  }
  track.eventBytes.commit(4 * rest);
}

// Releases what is due by `waitEnd` from the held region and the bag, which
// holds a due note: the bag is sorted and merged with the held region, and
// what stays joins the held region.
void releaseWithBag(TrackState& track, uint32_t waitEnd, uint32_t& remaining) {
  PendingReleases& r = track.pendingReleases;
  std::vector<PendingRelease>& held = r.heldOverWait;
  sortReleases(held.data() + r.heldSize, held.data() + held.size(), r.scratch);
  r.bagEarliestEnd = UINT32_MAX;
  if (r.heldSize == 0) {
    // Only the bag holds notes: the due ones are its front.
    auto due = held.begin();
    while (due != held.end() && due->endTick <= waitEnd) ++due;
    releaseInOrder(track, held.data(), held.data() + (due - held.begin()), remaining);
    held.erase(held.begin(), due);
    std::reverse(held.begin(), held.end());
    r.heldSorted = true;
    r.heldSize = held.size();
    return;
  }

  std::vector<PendingRelease>& bag = r.scratch;
  bag.assign(held.begin() + static_cast<std::ptrdiff_t>(r.heldSize), held.end());
  held.resize(r.heldSize);

  size_t next = 0;
  for (;;) {
    const bool bagDue = next < bag.size() && bag[next].endTick <= waitEnd;
    const bool heldDue = r.heldSize > 0 && heldEarliest(r).endTick <= waitEnd;
    if (heldDue && (!bagDue || earlierRelease(heldEarliest(r), bag[next]))) {
      const PendingRelease due = heldEarliest(r);
      popHeldEarliest(r);
      release(track, due, remaining);
    } else if (bagDue) {
      release(track, bag[next++], remaining);
    } else {
      break;
    }
  }

  const auto rest = bag.begin() + static_cast<std::ptrdiff_t>(next);
  if (r.heldSize == 0) {
    held.assign(std::make_reverse_iterator(bag.end()), std::make_reverse_iterator(rest));
    r.heldSorted = true;
  } else {
    // Reversed, the latest-first order is an ascending one: a valid heap.
    if (r.heldSorted) std::reverse(held.begin(), held.end());
    r.heldSorted = false;
    for (auto it = rest; it != bag.end(); ++it) {
      held.push_back(*it);
      std::push_heap(held.begin(), held.end(), laterRelease);
    }
  }
  r.heldSize = held.size();
  bag.clear();
}

}  // namespace

namespace detail {

void growReleases(std::vector<PendingRelease>& releases, size_t extra) {
  releases.reserve(std::max(releases.size() + extra, 8 * releases.capacity()));
}

void noteOnInGeneral(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeTimedEvent(
      track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                    static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F)});
  PendingReleases& releases = track.pendingReleases;
  makeRoom(releases.struckSinceWait, 1);
  releases.struckSinceWait.push_back({note, track.trackTime + length, releases.nextSequence++});
}

void advanceTimeInGeneral(TrackState& track, uint32_t ticks) {
  PendingReleases& r = track.pendingReleases;
  const uint32_t waitEnd = track.trackTime + ticks;
  uint32_t remaining = ticks;
  // Into the bag; when nothing else is held, without copying them.
  if (r.heldOverWait.empty()) {
    for (const PendingRelease& struck : r.struckSinceWait) {
      r.bagEarliestEnd = std::min(r.bagEarliestEnd, struck.endTick);
    }
    r.heldOverWait.swap(r.struckSinceWait);
  } else if (!r.struckSinceWait.empty()) {
    detail::makeRoom(r.heldOverWait, r.struckSinceWait.size());
    for (const PendingRelease& struck : r.struckSinceWait) {
      r.bagEarliestEnd = std::min(r.bagEarliestEnd, struck.endTick);
      r.heldOverWait.push_back(struck);
    }
    r.struckSinceWait.clear();
  }

  if (r.heldOverWait.size() > r.heldSize && r.bagEarliestEnd <= waitEnd) {
    releaseWithBag(track, waitEnd, remaining);
  } else {
    while (r.heldSize > 0 && heldEarliest(r).endTick <= waitEnd) {
      const PendingRelease due = heldEarliest(r);
      popHeldEarliest(r);
      release(track, due, remaining);
    }
  }
  track.trackTime += remaining;
  track.pendingDelta += remaining;
}

}  // namespace detail

void finishTrack(TrackState& track) {
  PendingReleases& releases = track.pendingReleases;
  sortReleases(releases.heldOverWait.data(),
               releases.heldOverWait.data() + releases.heldOverWait.size(), releases.scratch);
  releaseNow(track, releases.heldOverWait);
  releaseNow(track, releases.struckSinceWait);
  releases.clear();
  writeTimedEvent(track, std::array<uint8_t, 3>{0xFF, 0x2F, 0x00});
  track.active = false;
}

}  // namespace tonvert
