// The notes a track holds, the order of their releases and the bytes they
// still owe. Releases go out in ascending end tick as unsigned numbers, ties
// in note-on order; tick arithmetic wraps modulo 2^32. The releases are
// handed to a callback, so this knows nothing of MIDI bytes.
//
// Cost: O(1) per note-on and per wait that releases nothing, and O(log n)
// per note released, amortised, whatever order the end ticks come in. While
// few notes are held (music), they are kept sorted as they are struck, so a
// release is a pop and no loop of it exits on a comparison of end ticks.
// Past that, a note is sorted once (by radix, linear) in the first wait that
// releases any of the notes held with it, and only those that outlast that
// wait enter a heap.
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

  size_t size() const { return few_.size() + notes_.size() + queue_.size(); }
  uint64_t owedBytes() const { return kOwedPerNote * size(); }
  void clear() {
    few_.clear();
    many_ = false;
    notes_.clear();
    heldOver_ = 0;
    earliest_ = nextDue_ = UINT32_MAX;
    queue_.clear();
    nextOrder_ = waitOrder_ = 0;
  }

  // As clear, and the storage of each buffer is kept only if it is `bytes` or less.
  void clearKeeping(size_t bytes) {
    clear();
    few_.clearKeeping(bytes);
    notes_.clearKeeping(bytes);
    queue_.clearKeeping(bytes);
    sortRoom_.clearKeeping(bytes);
  }
  // The storage of its largest buffer, in bytes.
  size_t largestStorage() const {
    return std::max({few_.capacity() * sizeof(QueuedNote), notes_.capacity() * sizeof(HeldNote),
                     queue_.capacity() * sizeof(QueuedNote),
                     sortRoom_.capacity() * sizeof(HeldNote)});
  }

  // A note struck now that sounds until `endTick`.
  void hold(uint32_t endTick, uint32_t note) {
    if (few_.size() == kMostFew) [[unlikely]]
      toMany();
    if (many_) {
      notes_.push_back({endTick, note});
      earliest_ = std::min(earliest_, endTick);
      nextDue_ = std::min(nextDue_, endTick);
      return;
    }
    // Its place: after every note that ends later, a count with no early exit.
    const QueuedNote struck{uint64_t{endTick} << 32 | nextOrder_++, note};
    QueuedNote* end = few_.room(1);
    const QueuedNote* const first = few_.data();
    size_t place = 0;
    for (const QueuedNote* p = first; p != end; ++p) place += p->key > struck.key;
    for (; end != first + place; --end) *end = end[-1];
    *end = struck;
    few_.commit(1);
    nextDue_ = std::min(nextDue_, endTick);
  }

  // A wait that ends at `waitEnd`: calls release(endTick, note) for every
  // note due by then, in release order.
  template <typename Release>
  void wait(uint32_t waitEnd, Release&& release) {
    if (nextDue_ <= waitEnd) {
      if (!many_) {
        // Empty only on a wait to the last tick.
        if (few_.size() == 1) {
          release(nextDue_, few_[0].note);
          few_.clear();
          nextDue_ = UINT32_MAX;
        } else if (!few_.empty()) {
          releaseFew(waitEnd, release);
        }
      } else if (notes_.size() == 1 && queue_.empty()) {
        // The commonest case of music: the one note held, due.
        release(nextDue_, notes_[0].note);
        notes_.clear();
        earliest_ = nextDue_ = UINT32_MAX;
        many_ = false;
      } else {
        releaseDue(waitEnd, release);
      }
    }
    heldOver_ = notes_.size();
    waitOrder_ = nextOrder_;
  }

  // Calls release(note) for every note, all at one time: those held over the
  // last wait in release order, then those struck since in note-on order.
  // Then holds none.
  template <typename Release>
  void releaseAll(Release&& release) {
    if (!many_) toMany();
    HeldNote* held = notes_.data();
    HeldNote* const heldEnd = held + heldOver_;
    uint32_t earliest = UINT32_MAX;
    for (const HeldNote* p = held; p != heldEnd; ++p) earliest = std::min(earliest, p->endTick);
    sortByEnd(held, heldEnd, earliest);
    // Queued notes struck since the last wait came from `few_`.
    QueuedNote* const since = std::partition(
        queue_.begin(), queue_.end(),
        [this](const QueuedNote& n) { return static_cast<uint32_t>(n.key) < waitOrder_; });
    std::sort(queue_.begin(), since, [](const auto& a, const auto& b) { return a.key < b.key; });
    std::sort(since, queue_.end(), [](const auto& a, const auto& b) {
      return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(b.key);
    });
    const QueuedNote* queued = queue_.begin();
    while (queued != since || held != heldEnd) {
      const bool queuedFirst =
          queued != since && (held == heldEnd || queued->endTick() <= held->endTick);
      release(queuedFirst ? (queued++)->note : (held++)->note);
    }
    for (; queued != queue_.end(); ++queued) release(queued->note);
    for (; held != notes_.end(); ++held) release(held->note);
    clear();
  }

 private:
  // The due notes of `few_`, the last of which is due.
  template <typename Release>
  void releaseFew(uint32_t waitEnd, Release& release) {
    QueuedNote* next = few_.end();
    do {
      --next;
      release(next->endTick(), next->note);
    } while (next != few_.begin() && next[-1].endTick() <= waitEnd);
    few_.commitTo(next);
    nextDue_ = next == few_.begin() ? UINT32_MAX : next[-1].endTick();
  }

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
    if (notes_.empty() && queue_.size() <= kMostFew / 2) toFew();
  }

  // `few_`, in descending order, reversed is a heap; none is in `notes_`.
  [[gnu::noinline]] void toMany() {
    std::reverse(few_.begin(), few_.end());
    queue_.swap(few_);
    many_ = true;
  }
  // Back to few when a wait leaves few queued and none in `notes_`: at least
  // kMostFew / 2 notes came or went since the move to many, which pay for it.
  void toFew() {
    std::sort(queue_.begin(), queue_.end(), later);
    few_.swap(queue_);
    many_ = false;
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

  // Bounds the count in `hold`: a few cache lines of keys.
  static constexpr size_t kMostFew = 48;
  // While not `many_`, every note: in descending key order, so the next due
  // is at the back. The other members then hold none.
  Buffer<QueuedNote> few_;
  bool many_ = false;
  // In note-on order; the first `heldOver_` were held over the last wait.
  // Every note of `queue_` was struck before every note of `notes_`.
  Buffer<HeldNote> notes_;
  size_t heldOver_ = 0;
  uint32_t earliest_ = UINT32_MAX;  // the earliest end in `notes_`
  uint32_t nextDue_ = UINT32_MAX;   // the earliest end of all
  // A min-heap on the keys of the notes that were in `few_` at the move to
  // many, or outlasted a wait that released some of the notes held with them.
  Buffer<QueuedNote> queue_;
  // Rises with note-on order (assigned as a note joins `few_` or `queue_`);
  // its value at the last wait parts the notes held over it from the others.
  uint32_t nextOrder_ = 0;
  uint32_t waitOrder_ = 0;
  Buffer<HeldNote> sortRoom_;  // for the radix sort of `notes_`
};

}  // namespace tonvert
