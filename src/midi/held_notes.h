// The notes a track holds, the order of their releases and the bytes they
// still owe. Releases go out in ascending end tick as unsigned numbers, ties
// in note-on order; tick arithmetic wraps modulo 2^32. The releases are
// handed to a callback, so this knows nothing of MIDI bytes.
//
// Cost: O(1) per note-on and per wait that releases nothing, and O(log n)
// per note released, amortised, whatever order the end ticks come in. A note
// is sorted once (by radix, linear) in the first wait that releases any of
// the notes held with it, and only those that outlast that wait enter a
// heap. So the commonest case of music, notes that all end within the wait
// after them, never touches the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "midi/byte_buffer.h"

namespace tonvert {

// A note that sounds until `endTick`.
struct HeldNote {
  uint32_t endTick;
  uint32_t note;
};

// A held note in the heap: its end tick in the high half of `key`, and in
// the low half its order, which rises with note-on order.
struct QueuedNote {
  uint64_t key;
  uint32_t note;
  uint32_t endTick() const { return static_cast<uint32_t>(key >> 32); }
};

class HeldNotes {
 public:
  // The bytes a held note owes its track: its release, with a delta of up to five bytes.
  static constexpr uint64_t kOwedPerNote = 8;

  size_t size() const { return notes_.size() + queue_.size(); }
  uint64_t owedBytes() const { return kOwedPerNote * size(); }
  void clear() {
    notes_.clear();
    heldOver_ = 0;
    earliest_ = nextDue_ = UINT32_MAX;
    queue_.clear();
    nextOrder_ = 0;
  }

  // A note struck now that sounds until `endTick`.
  void hold(uint32_t endTick, uint32_t note) {
    notes_.push_back({endTick, note});
    earliest_ = std::min(earliest_, endTick);
    nextDue_ = std::min(nextDue_, endTick);
  }

  // A wait that ends at `waitEnd`: calls release(endTick, note) for every
  // note due by then, in release order.
  template <typename Release>
  void wait(uint32_t waitEnd, Release&& release) {
    if (nextDue_ <= waitEnd) {
      if (notes_.size() == 1 && queue_.empty()) {
        // The commonest case of music: the one note held, due.
        release(nextDue_, notes_[0].note);
        notes_.clear();
        earliest_ = nextDue_ = UINT32_MAX;
      } else {
        releaseDue(waitEnd, release);
      }
    }
    heldOver_ = notes_.size();
  }

  // Calls release(note) for every note, all at one time: those held over the
  // last wait in release order, then those struck since in note-on order.
  // Then holds none.
  template <typename Release>
  void releaseAll(Release&& release) {
    HeldNote* held = notes_.data();
    HeldNote* const heldEnd = held + heldOver_;
    uint32_t earliest = UINT32_MAX;
    for (const HeldNote* p = held; p != heldEnd; ++p) earliest = std::min(earliest, p->endTick);
    sortByEnd(held, heldEnd, earliest);
    std::sort(queue_.begin(), queue_.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    const QueuedNote* queued = queue_.begin();
    while (queued != queue_.end() || held != heldEnd) {
      const bool queuedFirst =
          queued != queue_.end() && (held == heldEnd || queued->endTick() <= held->endTick);
      release(queuedFirst ? (queued++)->note : (held++)->note);
    }
    for (; held != notes_.end(); ++held) release(held->note);
    clear();
  }

 private:
  // Those of the queue go before those of `notes_` on equal end ticks. When
  // a note of `notes_` is due, all of them are sorted and those that stay
  // join the queue.
  template <typename Release>
  [[gnu::noinline]] void releaseDue(uint32_t waitEnd, Release& release) {
    const bool notesDue = !notes_.empty() && earliest_ <= waitEnd;
    HeldNote* next = notes_.data();
    HeldNote* const end = next + (notesDue ? notes_.size() : 0);
    if (notesDue) sortByEnd(next, end, earliest_);
    for (;;) {
      const bool noteDue = next != end && next->endTick <= waitEnd;
      const bool queuedDue = !queue_.empty() && queue_.front().endTick() <= waitEnd;
      if (queuedDue && (!noteDue || queue_.front().endTick() <= next->endTick)) {
        release(queue_.front().endTick(), queue_.front().note);
        std::pop_heap(queue_.begin(), queue_.end(), later);
        queue_.pop_back();
      } else if (noteDue) {
        release(next->endTick, next->note);
        ++next;
      } else {
        break;
      }
    }
    if (notesDue) enqueue(next, end);
    nextDue_ = std::min(earliest_, queue_.empty() ? UINT32_MAX : queue_.front().endTick());
  }

  // Heap order: the later release sorts as the smaller, so the top is the earliest.
  static constexpr auto later = [](const QueuedNote& a, const QueuedNote& b) {
    return a.key > b.key;
  };

  // Sorts [first, last) stably by end tick, all of them `earliest` or later:
  // the few notes of music by insertion.
  void sortByEnd(HeldNote* first, HeldNote* last, uint32_t earliest) {
    if (last - first >= 32) return radixSortByEnd(first, last, earliest, sortRoom_);
    if (last - first < 2) return;  // `first` may be null
    for (HeldNote* p = first + 1; p < last; ++p) {
      const HeldNote moving = *p;
      HeldNote* q = p;
      for (; q != first && moving.endTick < q[-1].endTick; --q) *q = q[-1];
      *q = moving;
    }
  }
  static void radixSortByEnd(HeldNote* first, HeldNote* last, uint32_t earliest,
                             Buffer<HeldNote>& room);

  // Moves the sorted notes [next, end), later than all queued, into the
  // queue, and empties `notes_`.
  void enqueue(const HeldNote* next, const HeldNote* end) {
    // As they come, they keep the heap valid when it is empty.
    const bool pushEach = !queue_.empty();
    for (; next != end; ++next) {
      queue_.push_back({uint64_t{next->endTick} << 32 | nextOrder_++, next->note});
      if (pushEach) std::push_heap(queue_.begin(), queue_.end(), later);
    }
    notes_.clear();
    earliest_ = UINT32_MAX;
  }

  // In note-on order; the first `heldOver_` were held over the last wait.
  // Every note of `queue_` was struck before every note of `notes_`.
  Buffer<HeldNote> notes_;
  size_t heldOver_ = 0;
  uint32_t earliest_ = UINT32_MAX;  // the earliest end in `notes_`
  uint32_t nextDue_ = UINT32_MAX;   // the earliest end of all
  // A min-heap on the keys of the notes that outlasted a wait that released
  // some of the notes held with them.
  Buffer<QueuedNote> queue_;
  uint32_t nextOrder_ = 0;
  Buffer<HeldNote> sortRoom_;  // for the radix sort of `notes_`
};

}  // namespace tonvert
