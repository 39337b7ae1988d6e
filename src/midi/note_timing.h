// Note timing: a note-on schedules its release; waits write the releases that
// fall due, in ascending end tick (ties in note-on order), each at its own
// tick; finishing a track releases what is still held and ends the chunk.
// All tick arithmetic wraps modulo 2^32.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/event_writer.h"
#include "midi/track_state.h"

namespace tonvert {

namespace detail {

// Grows eightfold: held notes can be hundreds of thousands, and each growth
// copies them into untouched memory.
void growReleases(std::vector<PendingRelease>& releases, size_t extra);
inline void makeRoom(std::vector<PendingRelease>& releases, size_t extra) {
  if (releases.capacity() - releases.size() < extra) growReleases(releases, extra);
}

inline void writeRelease(TrackState& track, uint32_t note) {
  writeTimedEvent(track, std::array<uint8_t, 3>{static_cast<uint8_t>(0x90 | track.index),
                                                static_cast<uint8_t>(note), 0x00});
}

// writeNoteOn and advanceTime in every case.
void noteOnInGeneral(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length);
void advanceTimeInGeneral(TrackState& track, uint32_t ticks);

}  // namespace detail

// While nothing is held over a wait, the few notes struck since the last are
// kept here, apart from the track's own lists, as long as it runs.
struct FewNotes {
  static constexpr size_t kMost = 8;
  std::array<PendingRelease, kMost> notes;
};

// The running track's hottest fields, held apart from its TrackState so that
// in a command loop they stay in registers: the write position in its event
// buffer, its clock, its pendingDelta, its event byte bound and the count of
// its FewNotes. Anything that reads or writes the track other than through
// here comes between store() and load().
class RunningTrack {
 public:
  // `byteLimit`: the most bytes the track's buffer may come to hold once its
  // held notes are released, each counted as the most a release can take
  // (a five-byte delta time and three bytes).
  RunningTrack(TrackState& track, FewNotes& few, int64_t byteLimit = INT64_MAX / 2)
      : track_(&track), struck_(few.notes.data()) {
    setByteLimit(byteLimit);
  }

  // Puts the fields back into the track.
  void store() {
    track_->eventBytes.commitTo(out_);
    track_->pendingDelta = pendingDelta_;
    track_->trackTime = trackTime_;
    PendingReleases& releases = track_->pendingReleases;
    releases.nextSequence = nextSequence_;
    if (struckCount_ <= kFewNotes) {
      releases.struckSinceWait.assign(struck_, struck_ + struckCount_);
    }
  }
  // Takes them up again after the track was changed by other means.
  void load() {
    out_ = track_->eventBytes.room(0);
    storageEnd_ = track_->eventBytes.storageEnd();
    pendingDelta_ = track_->pendingDelta;
    trackTime_ = track_->trackTime;
    noteStatus_ = static_cast<uint8_t>(0x90 | track_->index);
    PendingReleases& releases = track_->pendingReleases;
    nextSequence_ = releases.nextSequence;
    const size_t held = releases.heldOverWait.size() + releases.struckSinceWait.size();
    limitAddress_ =
        address(track_->eventBytes.data()) + byteLimit_ - kOwedPerNote * static_cast<int64_t>(held);
    struckCount_ = kNotFew;
    if (releases.heldOverWait.empty() && releases.struckSinceWait.size() <= kFewNotes) {
      struckCount_ = releases.struckSinceWait.size();
      std::copy(releases.struckSinceWait.begin(), releases.struckSinceWait.end(), struck_);
    }
  }
  void setByteLimit(int64_t byteLimit) {
    byteLimit_ = byteLimit;
    load();
  }
  // True when the buffer with the releases owed holds more than the limit.
  bool pastByteLimit() const { return address(out_) > limitAddress_; }

  // Note-on now; the release is due at trackTime + length.
  [[gnu::always_inline]] void noteOn(uint32_t note, uint8_t velocity, uint32_t length) {
    if (tryNoteOn(note, velocity, length)) return;
    store();
    detail::noteOnInGeneral(*track_, note, velocity, length);
    load();
  }
  // Lets `ticks` pass, writing every release due by the end of the wait.
  [[gnu::always_inline]] void wait(uint32_t ticks) {
    if (tryWait(ticks)) return;
    store();
    detail::advanceTimeInGeneral(*track_, ticks);
    load();
  }

  // noteOn, wait and a control change in their common cases, which make no
  // call: the compiler keeps a loop of them in registers. They return false,
  // having done nothing, when noteOn, wait or writeControlChange is needed.
  [[gnu::always_inline]] bool tryNoteOn(uint32_t note, uint8_t velocity, uint32_t length) {
    if (struckCount_ >= kFewNotes || !eventFits()) return false;
    emit(noteStatus_, static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F));
    struck_[struckCount_++] = {note, trackTime_ + length, nextSequence_++};
    limitAddress_ -= kOwedPerNote;
    return true;
  }
  // The common case in music: nothing held over an earlier wait, and a few
  // notes struck since that all end within this one, their releases short.
  [[gnu::always_inline]] bool tryWait(uint32_t ticks) {
    if (struckCount_ > kFewNotes) return false;
    const uint32_t waitEnd = trackTime_ + ticks;
    const size_t struck = struckCount_;
    if (struck > 0) {
      // Every note then ends between now and the end of the wait, with no
      // wrap of the clock, and every delta time fits four bytes.
      if (waitEnd < trackTime_ || uint64_t{pendingDelta_} + ticks > detail::kMaxDelta ||
          storageEnd_ - out_ < static_cast<ptrdiff_t>(kEventRoom * struck)) {
        return false;
      }
      bool allDue = true;
      for (size_t i = 0; i < struck; ++i) {
        allDue &= struck_[i].endTick >= trackTime_ && struck_[i].endTick <= waitEnd;
      }
      if (!allDue) return false;
      // In note-on order already: sorted stably by end tick, they are in
      // release order.
      for (size_t i = 1; i < struck; ++i) {
        const PendingRelease moving = struck_[i];
        size_t j = i;
        for (; j > 0 && moving.endTick < struck_[j - 1].endTick; --j) struck_[j] = struck_[j - 1];
        struck_[j] = moving;
      }
      for (size_t i = 0; i < struck; ++i) {
        pendingDelta_ += struck_[i].endTick - trackTime_;
        emit(noteStatus_, static_cast<uint8_t>(struck_[i].note), 0x00);
        trackTime_ = struck_[i].endTick;
      }
      struckCount_ = 0;
      limitAddress_ += kOwedPerNote * static_cast<int64_t>(struck);
    }
    pendingDelta_ += waitEnd - trackTime_;
    trackTime_ = waitEnd;
    return true;
  }
  // An event of three bytes with the track's channel in its status byte.
  [[gnu::always_inline]] bool tryChannelEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    if (!eventFits()) return false;
    emit(static_cast<uint8_t>(status | track_->index), data1, data2);
    return true;
  }

 private:
  static constexpr size_t kFewNotes = FewNotes::kMost;
  // The most an event of three bytes takes with a delta time of four.
  static constexpr size_t kEventRoom = 8;
  static constexpr int64_t kOwedPerNote = 8;

  static int64_t address(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
  }
  bool eventFits() const {
    return pendingDelta_ <= detail::kMaxDelta &&
           storageEnd_ - out_ >= static_cast<ptrdiff_t>(kEventRoom);
  }

  // The delta time and a three-byte event, which fits.
  [[gnu::always_inline]] void emit(uint8_t status, uint8_t data1, uint8_t data2) {
    if (pendingDelta_ < 0x80) {
      *out_++ = static_cast<char8_t>(pendingDelta_);
    } else {
      out_ += detail::encodeVarLen(pendingDelta_, out_);
    }
    pendingDelta_ = 0;
    out_[0] = static_cast<char8_t>(status);
    out_[1] = static_cast<char8_t>(data1);
    out_[2] = static_cast<char8_t>(data2);
    out_ += 3;
  }

  TrackState* track_;
  int64_t byteLimit_ = 0;
  // Where out_ may come at most while the notes now held are still owed.
  int64_t limitAddress_ = 0;
  char8_t* out_ = nullptr;
  char8_t* storageEnd_ = nullptr;
  uint32_t pendingDelta_ = 0;
  uint32_t trackTime_ = 0;
  uint32_t nextSequence_ = 0;
  uint8_t noteStatus_ = 0;
  // While nothing is held over a wait and a few notes are struck since the
  // last, they are the struckCount_ first of struck_ (struckSinceWait is
  // then out of date until store()); else struckCount_ is kNotFew.
  static constexpr size_t kNotFew = kFewNotes + 1;
  PendingRelease* struck_;
  size_t struckCount_ = kNotFew;
};

// A note-on and a wait of a track that is not running.
inline void writeNoteOn(TrackState& track, uint32_t note, uint8_t velocity, uint32_t length) {
  FewNotes few;
  RunningTrack running(track, few);
  running.noteOn(note, velocity, length);
  running.store();
}
inline void advanceTime(TrackState& track, uint32_t ticks) {
  FewNotes few;
  RunningTrack running(track, few);
  running.wait(ticks);
  running.store();
}

// Releases every held note at the current time (those held over the last wait
// in end tick order, then those struck since in note-on order), appends End of
// Track and clears `active`.
void finishTrack(TrackState& track);

}  // namespace tonvert
