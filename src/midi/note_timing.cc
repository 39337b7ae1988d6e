#include "midi/note_timing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "midi/event_writer.h"

namespace tonvert {
namespace {

// The order of the held region: by end tick, ties in note-on order.
uint64_t orderKey(const PendingRelease& r) {
  return static_cast<uint64_t>(r.endTick) << 32 | r.sequence;
}
// Heap order, a function object so that heaps inline it: the later release
// sorts as the smaller one, so the top of the heap is the earliest.
constexpr auto laterRelease = [](const PendingRelease& a, const PendingRelease& b) {
  return orderKey(a) > orderKey(b);
};

// Stable sort by end tick.
void insertionSort(HeldNote* first, HeldNote* last) {
  for (HeldNote* p = first + 1; p < last; ++p) {
    const HeldNote moving = *p;
    HeldNote* q = p;
    for (; q != first && moving.endTick < q[-1].endTick; --q) *q = q[-1];
    *q = moving;
  }
}

// The digits of a radix sort of `size` values below 2^bits: as wide as the
// values are many, up to 14 bits, so as few passes over memory as that
// allows, with the counts of a pass in the cache.
struct Digits {
  Digits(size_t size, int bits) {
    const int widest = std::clamp(static_cast<int>(std::bit_width(size)) - 2, 8, 14);
    passes = (bits + widest - 1) / widest;
    width = passes == 0 ? 0 : (bits + passes - 1) / passes;
  }
  size_t buckets() const { return size_t{1} << width; }
  uint32_t of(uint32_t value, int pass) const {
    return (value >> (pass * width)) & static_cast<uint32_t>(buckets() - 1);
  }
  int passes;
  int width;
};

// Stable radix sort of the `size` entries of `from` by their values, from
// the least significant digit, through `to` (room for as many); returns
// where they end up, `from` or `to`. A pass whose digit all share is
// skipped. An Array gives value(i) and copies an entry with put(j, from, i).
template <int kPasses, typename Array>
Array radixPasses(Array from, Array to, size_t size, Digits digits, std::vector<uint32_t>& counts) {
  const size_t buckets = digits.buckets();
  counts.assign(kPasses * buckets, 0);
  uint32_t* const count = counts.data();
  for (size_t i = 0; i < size; ++i) {
    const uint32_t value = from.value(i);
    for (int pass = 0; pass < kPasses; ++pass) ++count[pass * buckets + digits.of(value, pass)];
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    uint32_t* const next = count + pass * buckets;
    if (next[digits.of(from.value(0), pass)] == size) continue;
    uint32_t offset = 0;
    for (size_t b = 0; b < buckets; ++b) offset += std::exchange(next[b], offset);
    for (size_t i = 0; i < size; ++i) to.put(next[digits.of(from.value(i), pass)]++, from, i);
    std::swap(from, to);
  }
  return from;
}

template <typename Array>
Array radixSort(Array from, Array to, size_t size, int bits, std::vector<uint32_t>& counts) {
  const Digits digits(size, bits);
  switch (digits.passes) {
    case 0:
      return from;
    case 1:
      return radixPasses<1>(from, to, size, digits, counts);
    case 2:
      return radixPasses<2>(from, to, size, digits, counts);
    case 3:
      return radixPasses<3>(from, to, size, digits, counts);
    default:
      return radixPasses<4>(from, to, size, digits, counts);
  }
}

// While end ticks lie within 2^kCompactBits of each other, a note and its
// end tick fit four bytes, as (endTick - lo) << 8 and the note's low byte
// (all of it that events carry): two arrays of them fit in the notes' own
// storage, so their sort needs no other memory (which costs as much to
// touch for the first time as the sort) and moves half the bytes.
constexpr int kCompactBits = 24;
struct CompactArray {
  std::byte* bytes;
  uint32_t key(size_t i) const {
    uint32_t key = 0;
    std::memcpy(&key, bytes + 4 * i, 4);
    return key;
  }
  void store(size_t i, uint32_t key) { std::memcpy(bytes + 4 * i, &key, 4); }
  uint32_t value(size_t i) const { return key(i) >> 8; }
  void put(size_t j, const CompactArray& from, size_t i) { store(j, from.key(i)); }
};

// Sorts the `size` keys at `keys`, of notes whose end ticks lie between lo
// and lo + 2^bits, through `room` for as many, and puts the notes in order
// at `notes`: where the keys are (`room` right after them), or elsewhere.
void sortKeys(std::byte* keys, std::byte* room, size_t size, uint32_t lo, int bits, HeldNote* notes,
              std::vector<uint32_t>& counts) {
  const CompactArray lower{keys};
  const CompactArray upper{room};
  const CompactArray sorted = size < 2 ? lower : radixSort(lower, upper, size, bits, counts);
  // Where the notes are the keys, each is written over keys read already:
  // from the upper array forwards, from the lower one backwards.
  const auto unpack = [lo](uint32_t key) { return HeldNote{lo + (key >> 8), key & 0xFF}; };
  if (sorted.bytes == upper.bytes) {
    for (size_t i = 0; i < size; ++i) notes[i] = unpack(upper.key(i));
  } else {
    for (size_t i = size; i-- > 0;) notes[i] = unpack(lower.key(i));
  }
}

// Sorts the bag stably by end tick. Mostly one or two notes, sorted by
// insertion; many by radix sorts of their keys, linear in the notes
// whatever order their ends come in, and with sequential passes over
// memory, which an in-place permutation of hundreds of thousands of notes
// is not. When their end ticks lie within 2^kCompactBits of each other, the
// keys are sorted in the bag's own storage; further apart, they are first
// put into buckets by the digit above those bits, in the track's free room
// for events, and each bucket is then sorted there on its own (in the
// cache when the notes are many) and put back into the bag. The keys and
// the room for a bucket's sort take less of it than the releases that
// follow write into it, so no other memory is touched.
void sortBag(TrackState& track) {
  PendingReleases& r = track.pendingReleases;
  HeldNote* const notes = r.bag.data();
  const size_t size = r.bag.size();
  if (size < 64) {
    if (size > 1) insertionSort(notes, notes + size);
    return;
  }
  const uint32_t lo = r.bagEarliestEnd;
  const auto bits = static_cast<int>(std::bit_width(r.bagLatestEnd - lo));
  if (bits <= kCompactBits) {
    // Each key where the first half of its note was: behind the reads.
    CompactArray keys{reinterpret_cast<std::byte*>(notes)};
    for (size_t i = 0; i < size; ++i) {
      keys.store(i, (notes[i].endTick - lo) << 8 | (notes[i].note & 0xFF));
    }
    sortKeys(keys.bytes, keys.bytes + 4 * size, size, lo, bits, notes, r.sortCounts);
    return;
  }
  // The buckets' keys one after another, the bucket b from start[b] on, and
  // after them room for the sort of the largest.
  std::array<uint32_t, (1u << (32 - kCompactBits)) + 1> start{};
  const size_t buckets = size_t{1} << (bits - kCompactBits);
  for (size_t i = 0; i < size; ++i) ++start[((notes[i].endTick - lo) >> kCompactBits) + 1];
  size_t largest = 0;
  for (size_t b = 1; b <= buckets; ++b) {
    largest = std::max<size_t>(largest, start[b]);
    start[b] += start[b - 1];
  }
  auto* const keys = reinterpret_cast<std::byte*>(track.eventBytes.room(4 * (size + largest)));
  std::array<CompactArray, (1u << (32 - kCompactBits))> next;
  for (size_t b = 0; b < buckets; ++b) next[b].bytes = keys + 4 * size_t{start[b]};
  constexpr uint32_t kLowBits = (1u << kCompactBits) - 1;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t tick = notes[i].endTick - lo;
    CompactArray& into = next[tick >> kCompactBits];
    into.store(0, (tick & kLowBits) << 8 | (notes[i].note & 0xFF));
    into.bytes += 4;
  }
  for (size_t b = 0; b < buckets; ++b) {
    sortKeys(keys + 4 * size_t{start[b]}, keys + 4 * size, start[b + 1] - start[b],
             lo + (static_cast<uint32_t>(b) << kCompactBits), kCompactBits, notes + start[b],
             r.sortCounts);
  }
}

const PendingRelease& heldEarliest(const PendingReleases& r) {
  return r.heldSorted ? r.held.back() : r.held.front();
}

void popHeldEarliest(PendingReleases& r) {
  if (!r.heldSorted) std::pop_heap(r.held.begin(), r.held.end(), laterRelease);
  r.held.pop_back();
}

// Moves the clock to `endTick` and writes the release of `note`.
void release(TrackState& track, uint32_t endTick, uint32_t note, uint32_t& remaining) {
  const uint32_t sinceNow = endTick - track.trackTime;
  track.pendingDelta += sinceNow;
  detail::writeRelease(track, note);
  track.trackTime = endTick;
  remaining -= sinceNow;
}

// release() for each of the sorted notes [first, last), with room made once
// for all whose delta time needs no filler.
void releaseInOrder(TrackState& track, const HeldNote* first, const HeldNote* last,
                    uint32_t& remaining) {
  const auto status = static_cast<uint8_t>(0x90 | track.index);
  const uint32_t start = track.trackTime;
  uint32_t time = start;
  uint32_t pendingDelta = track.pendingDelta;
  char8_t* out = track.eventBytes.room(8 * static_cast<size_t>(last - first));
  for (const HeldNote* due = first; due != last; ++due) {
    const uint32_t delta = pendingDelta + (due->endTick - time);
    if (delta > detail::kMaxDelta) {
      track.eventBytes.commitTo(out);
      track.trackTime = time;
      track.pendingDelta = pendingDelta;
      uint32_t unused = 0;
      release(track, due->endTick, due->note, unused);
      time = track.trackTime;
      pendingDelta = track.pendingDelta;
      out = track.eventBytes.room(8 * static_cast<size_t>(last - due));
      continue;
    }
    // Released notes are mostly less than 2^14 ticks apart, by delta times
    // of one or two bytes in no order a branch could predict.
    if (delta < 0x4000) {
      const bool twoBytes = delta >= 0x80;
      out[0] = static_cast<char8_t>(twoBytes ? 0x80 | delta >> 7 : delta);
      out[1] = static_cast<char8_t>(delta & 0x7F);
      out += 1 + size_t{twoBytes};
    } else {
      out += detail::encodeVarLen(delta, out);
    }
    out[0] = static_cast<char8_t>(status);
    out[1] = static_cast<char8_t>(due->note);
    out[2] = 0x00;
    out += 3;
    pendingDelta = 0;
    time = due->endTick;
  }
  track.eventBytes.commitTo(out);
  track.trackTime = time;
  track.pendingDelta = pendingDelta;
  remaining -= time - start;
}

// Moves the notes [first, last) of a sorted bag into the held region, which
// keeps their order. They are later than all notes there already.
void joinHeldRegion(PendingReleases& r, const HeldNote* first, const HeldNote* last) {
  if (first == last) return;
  if (r.held.empty()) {
    // Sorted latest first, as the notes come.
    r.held.resize(static_cast<size_t>(last - first));
    auto into = r.held.rbegin();
    for (const HeldNote* p = first; p != last; ++p) {
      *into++ = {p->note, p->endTick, r.nextSequence++};
    }
    r.heldSorted = true;
    return;
  }
  // Reversed, the latest-first order is an ascending one: a valid heap.
  if (r.heldSorted) std::reverse(r.held.begin(), r.held.end());
  r.heldSorted = false;
  for (const HeldNote* p = first; p != last; ++p) {
    r.held.push_back({p->note, p->endTick, r.nextSequence++});
    std::push_heap(r.held.begin(), r.held.end(), laterRelease);
  }
}

// Releases what is due by `waitEnd` from the held region and the bag, which
// holds a due note: the bag is sorted and merged with the held region (whose
// notes go first on equal end ticks, being earlier), and what stays joins
// the held region.
void releaseWithBag(TrackState& track, uint32_t waitEnd, uint32_t& remaining) {
  PendingReleases& r = track.pendingReleases;
  sortBag(track);
  const HeldNote* next = r.bag.data();
  const HeldNote* const end = next + r.bag.size();
  if (r.held.empty()) {
    // Only the bag holds notes: the due ones are its front.
    const HeldNote* due = next;
    while (due != end && due->endTick <= waitEnd) ++due;
    releaseInOrder(track, next, due, remaining);
    next = due;
  } else {
    for (;;) {
      const bool bagDue = next != end && next->endTick <= waitEnd;
      const bool heldDue = !r.held.empty() && heldEarliest(r).endTick <= waitEnd;
      if (heldDue && (!bagDue || heldEarliest(r).endTick <= next->endTick)) {
        const PendingRelease due = heldEarliest(r);
        popHeldEarliest(r);
        release(track, due.endTick, due.note, remaining);
      } else if (bagDue) {
        release(track, next->endTick, next->note, remaining);
        ++next;
      } else {
        break;
      }
    }
  }
  joinHeldRegion(r, next, end);
  r.emptyBag();
}

// Writes the releases of `count` notes, the note of each given by
// `nextNote()`, all at the current time: after the first, which carries the
// pending delta, each takes four bytes, room for all of them made at once.
template <typename NextNote>
void releaseNow(TrackState& track, size_t count, NextNote nextNote) {
  if (count == 0) return;
  detail::writeRelease(track, nextNote());
  char8_t* out = track.eventBytes.room(4 * (count - 1));
  const auto status = static_cast<uint8_t>(0x90 | track.index);
  for (size_t i = 1; i < count; ++i) {
    detail::putEvent(out, 0, std::array<uint8_t, 3>{status, static_cast<uint8_t>(nextNote()), 0});
  }
  track.eventBytes.commitTo(out);
}

}  // namespace

namespace detail {

void growNotes(NoteList& notes, size_t extra) {
  notes.reserve(std::max(notes.size() + extra, 8 * notes.capacity()));
}

void noteOnInGeneral(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  writeTimedEvent(
      track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                    static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F)});
  NoteList& struck = track.pendingReleases.struckSinceWait;
  makeRoom(struck, 1);
  struck.push_back({track.trackTime + length, note});
}

void advanceTimeInGeneral(TrackState& track, uint32_t ticks) {
  PendingReleases& r = track.pendingReleases;
  const uint32_t waitEnd = track.trackTime + ticks;
  uint32_t remaining = ticks;
  // Into the bag; when it is empty, without copying them.
  for (const HeldNote& struck : r.struckSinceWait) r.widenBag(struck.endTick);
  if (r.bag.empty()) {
    r.bag.swap(r.struckSinceWait);
  } else if (!r.struckSinceWait.empty()) {
    makeRoom(r.bag, r.struckSinceWait.size());
    r.bag.insert(r.bag.end(), r.struckSinceWait.begin(), r.struckSinceWait.end());
  }
  r.struckSinceWait.clear();

  if (!r.bag.empty() && r.bagEarliestEnd <= waitEnd) {
    releaseWithBag(track, waitEnd, remaining);
  } else {
    while (!r.held.empty() && heldEarliest(r).endTick <= waitEnd) {
      const PendingRelease due = heldEarliest(r);
      popHeldEarliest(r);
      release(track, due.endTick, due.note, remaining);
    }
  }
  track.trackTime += remaining;
  track.pendingDelta += remaining;
}

}  // namespace detail

void finishTrack(TrackState& track) {
  PendingReleases& r = track.pendingReleases;
  // Those held over the last wait merged by end tick, the held region's
  // first on equal ones; then those struck since.
  sortBag(track);
  const HeldNote* bag = r.bag.data();
  const HeldNote* const bagEnd = bag + r.bag.size();
  if (!r.heldSorted) std::sort_heap(r.held.begin(), r.held.end(), laterRelease);
  auto held = r.held.crbegin();
  releaseNow(track, r.held.size() + r.bag.size(), [&] {
    if (held != r.held.crend() && (bag == bagEnd || held->endTick <= bag->endTick)) {
      return (held++)->note;
    }
    return (bag++)->note;
  });
  auto struck = r.struckSinceWait.cbegin();
  releaseNow(track, r.struckSinceWait.size(), [&] { return (struck++)->note; });
  r.clear();
  writeTimedEvent(track, std::array<uint8_t, 3>{0xFF, 0x2F, 0x00});
  track.active = false;
}

}  // namespace tonvert
