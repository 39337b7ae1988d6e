// Note timing: a note-on schedules its release; waits write the releases that
// fall due, in ascending end tick (ties in note-on order), each at its own
// tick; finishing a track releases what is still held and ends the chunk.
// All tick arithmetic wraps modulo 2^32.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "midi/event_writer.h"
#include "midi/track_state.h"

namespace tonvert {

namespace detail {

// Grows eightfold: held notes can be hundreds of thousands, and each growth
// copies them into untouched memory.
void growNotes(NoteList& notes, size_t extra);
inline void makeRoom(NoteList& notes, size_t extra) {
  if (notes.capacity() - notes.size() < extra) growNotes(notes, extra);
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
// kept here, apart from the track's own lists, as long as it runs. Their
// order is note-on order, so they need no sequence number.
struct FewNotes {
  static constexpr size_t kMost = 8;
  std::array<HeldNote, kMost> notes;
};

// While nothing is held, the commonest events of music: notes that end
// within the wait right after them, and channel events. What they need is
// these four fields alone, so that a loop of them keeps all in registers.
// Each returns false, having done nothing, when its case does not hold.
struct PromptEvents {
  char8_t* out;
  uint32_t pendingDelta;
  uint32_t trackTime;
  uint8_t noteStatus;

  // A note and then the wait, the note ending within it.
  [[gnu::always_inline]] bool noteThroughWait(uint32_t note, uint8_t velocity, uint32_t length,
                                              uint32_t ticks) {
    if (length > ticks || !waitFits(ticks)) return false;
    emit(noteStatus, static_cast<uint8_t>(note), std::min<uint8_t>(velocity, 0x7F));
    pendingDelta = length;
    emit(noteStatus, static_cast<uint8_t>(note), 0x00);
    pendingDelta = ticks - length;
    trackTime += ticks;
    return true;
  }
  // Two notes and then the wait, both ending within it: the earlier end is
  // released first, on equal ends the first note.
  [[gnu::always_inline]] bool twoNotesThroughWait(uint32_t note1, uint8_t velocity1,
                                                  uint32_t length1, uint32_t note2,
                                                  uint8_t velocity2, uint32_t length2,
                                                  uint32_t ticks) {
    if (std::max(length1, length2) > ticks || !waitFits(ticks)) return false;
    emit(noteStatus, static_cast<uint8_t>(note1), std::min<uint8_t>(velocity1, 0x7F));
    emit(noteStatus, static_cast<uint8_t>(note2), std::min<uint8_t>(velocity2, 0x7F));
    // Without a branch: which ends first comes in no order.
    const bool secondFirst = length2 < length1;
    const uint32_t firstEnd = secondFirst ? length2 : length1;
    const uint32_t lastEnd = secondFirst ? length1 : length2;
    pendingDelta = firstEnd;
    emit(noteStatus, static_cast<uint8_t>(secondFirst ? note2 : note1), 0x00);
    pendingDelta = lastEnd - firstEnd;
    emit(noteStatus, static_cast<uint8_t>(secondFirst ? note1 : note2), 0x00);
    pendingDelta = ticks - lastEnd;
    trackTime += ticks;
    return true;
  }
  // An event of three bytes with the track's channel in its status byte.
  [[gnu::always_inline]] void channelEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    emit(static_cast<uint8_t>(status | (noteStatus & 0x0F)), data1, data2);
  }

 private:
  // A wait past the four-byte limit, or one that wraps the clock, takes the
  // general path.
  bool waitFits(uint32_t ticks) const {
    return ticks <= detail::kMaxDelta - pendingDelta && trackTime + ticks >= trackTime;
  }
  [[gnu::always_inline]] void emit(uint8_t status, uint8_t data1, uint8_t data2) {
    detail::putEvent(out, std::exchange(pendingDelta, 0),
                     std::array<uint8_t, 3>{status, data1, data2});
  }
};

// While notes are held over a wait and none struck since, the commonest
// events of a track that holds many: notes that sound past the wait right
// after them, as all held do, and waits that release none. The fields they
// need, in a struct of their own so that a loop of them keeps all in
// registers; each returns false, having done nothing, when its case does
// not hold.
struct HeldEvents {
  char8_t* out;
  uint32_t pendingDelta;
  uint32_t trackTime;
  uint8_t noteStatus;
  uint32_t heldEarliest;  // the earliest end of all held
  HeldNote* bagNext;      // where the bag's next note goes, if it has room
  HeldNote* bagJoined;    // the first note that joined it here

  // A note and then the wait: the note joins the bag.
  [[gnu::always_inline]] bool noteHeldOverWait(uint32_t note, uint8_t velocity, uint32_t length,
                                               uint32_t ticks) {
    const uint32_t waitEnd = trackTime + ticks;
    const uint32_t endTick = trackTime + length;
    if (ticks > detail::kMaxDelta || waitEnd < trackTime || heldEarliest <= waitEnd ||
        endTick <= waitEnd) {
      return false;
    }
    detail::putEvent(out, std::exchange(pendingDelta, 0),
                     std::array<uint8_t, 3>{noteStatus, static_cast<uint8_t>(note),
                                            std::min<uint8_t>(velocity, 0x7F)});
    *bagNext++ = {endTick, note};
    heldEarliest = std::min(heldEarliest, endTick);
    pendingDelta = ticks;
    trackTime = waitEnd;
    return true;
  }
  // A wait that releases nothing.
  [[gnu::always_inline]] bool waitReleasingNone(uint32_t ticks) {
    if (ticks > detail::kMaxDelta - pendingDelta || trackTime + ticks < trackTime ||
        heldEarliest <= trackTime + ticks) {
      return false;
    }
    pendingDelta += ticks;
    trackTime += ticks;
    return true;
  }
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
    if (struckCount_ <= kFewNotes) {
      track_->pendingReleases.struckSinceWait.assign(struck_, struck_ + struckCount_);
    }
  }
  // Takes them up again after the track was changed by other means.
  void load() {
    out_ = track_->eventBytes.room(0);
    storageEnd_ = track_->eventBytes.storageEnd();
    pendingDelta_ = track_->pendingDelta;
    trackTime_ = track_->trackTime;
    noteStatus_ = static_cast<uint8_t>(0x90 | track_->index);
    channel_ = track_->index;
    const PendingReleases& releases = track_->pendingReleases;
    struckCount_ = releases.struckSinceWait.empty() ? kHeldOnly : kNotFew;
    if (!releases.heldOverWait() && releases.struckSinceWait.size() <= kFewNotes) {
      struckCount_ = releases.struckSinceWait.size();
      std::copy(releases.struckSinceWait.begin(), releases.struckSinceWait.end(), struck_);
    }
    heldEarliest_ = releases.bag.empty() ? UINT32_MAX : releases.bagEarliestEnd;
    if (!releases.held.empty()) {
      const PendingRelease& first = releases.heldSorted ? releases.held.back() : releases.held[0];
      heldEarliest_ = std::min(heldEarliest_, first.endTick);
    }
  }
  void setByteLimit(int64_t byteLimit) {
    byteLimit_ = byteLimit;
    load();
  }
  // True when the buffer with the releases owed holds more than the limit.
  bool pastByteLimit() const { return bytesOwed() > byteLimit_; }
  // The bytes in the track's buffer, up to the write position.
  size_t bufferedBytes() const {
    return static_cast<size_t>(out_ - reinterpret_cast<const char8_t*>(track_->eventBytes.data()));
  }

  // Note-on now; the release is due at trackTime + length.
  [[gnu::always_inline]] void noteOn(uint32_t note, uint8_t velocity, uint32_t length) {
    if (eventsFit(1) && fastNoteOn(note, velocity, length)) return;
    store();
    detail::noteOnInGeneral(*track_, note, velocity, length);
    load();
  }
  // Lets `ticks` pass, writing every release due by the end of the wait.
  [[gnu::always_inline]] void wait(uint32_t ticks) {
    if (eventsFit(kFewNotes) && fastWait(ticks)) return;
    store();
    detail::advanceTimeInGeneral(*track_, ticks);
    load();
  }

  // The fast path: noteOn, wait and a channel event in their common cases,
  // which make no call, so that the compiler keeps a loop of them in
  // registers. Before each, the caller makes sure that fastCommands() is
  // above 0: that many may follow on each other with no check of room,
  // pending delta or byte bound. Then fastNoteOn and fastWait return false,
  // having done nothing, when noteOn or wait is needed.
  size_t fastCommands() const {
    if (pendingDelta_ > detail::kMaxDelta) return 0;
    // Each command writes at most kFewNotes events and adds at most
    // kEventRoom + kOwedPerNote bytes to the bytes owed.
    const int64_t room = (storageEnd_ - out_) / static_cast<int64_t>(kEventRoom * kFewNotes);
    const int64_t bound = (byteLimit_ - bytesOwed()) / (kEventRoom + kOwedPerNote);
    return static_cast<size_t>(std::max<int64_t>(0, std::min(room, bound)));
  }
  // Makes room for at least that many commands of the fast path.
  void makeRoomForFastCommands(size_t commands) {
    const size_t bytes = commands * kEventRoom * kFewNotes;
    if (static_cast<size_t>(storageEnd_ - out_) >= bytes) return;
    store();
    track_->eventBytes.room(bytes);
    load();
  }

  [[gnu::always_inline]] bool fastNoteOn(uint32_t note, uint8_t velocity, uint32_t length) {
    const uint8_t data2 = std::min<uint8_t>(velocity, 0x7F);
    if (struckCount_ < kFewNotes) {
      emit(noteStatus_, static_cast<uint8_t>(note), data2);
      struck_[struckCount_++] = {trackTime_ + length, note};
      return true;
    }
    if (struckCount_ == kFewNotes) return false;  // the track's lists take them over
    // Many notes held: the track's lists hold them already.
    NoteList& struck = track_->pendingReleases.struckSinceWait;
    if (struck.size() == struck.capacity()) return false;
    emit(noteStatus_, static_cast<uint8_t>(note), data2);
    struck.push_back({trackTime_ + length, note});
    struckCount_ = kNotFew;
    return true;
  }
  // The common case in music: nothing held over an earlier wait, and a few
  // notes struck since that all end within this one, their delta times
  // short.
  [[gnu::always_inline]] bool fastWait(uint32_t ticks) {
    const size_t struck = struckCount_;
    // A wait past the four-byte limit, or one that wraps the clock, takes
    // the general path.
    if (ticks > detail::kMaxDelta - pendingDelta_ || trackTime_ + ticks < trackTime_) return false;
    if (struck == kHeldOnly) {
      if (heldEarliest_ <= trackTime_ + ticks) return false;
      pendingDelta_ += ticks;
      trackTime_ += ticks;
      return true;
    }
    if (struck > kFewNotes) return fastWaitHolding(ticks);
    // Every note is to end between now and the end of the wait.
    bool allDue = true;
    for (size_t i = 0; i < struck; ++i) allDue &= struck_[i].endTick - trackTime_ <= ticks;
    if (!allDue) return false;
    const uint32_t waitEnd = trackTime_ + ticks;
    if (struck > 1) {
      // In note-on order already: sorted stably by end tick, they are in
      // release order.
      for (size_t i = 1; i < struck; ++i) {
        const HeldNote moving = struck_[i];
        size_t j = i;
        for (; j > 0 && moving.endTick < struck_[j - 1].endTick; --j) struck_[j] = struck_[j - 1];
        struck_[j] = moving;
      }
    }
    for (size_t i = 0; i < struck; ++i) {
      pendingDelta_ += struck_[i].endTick - trackTime_;
      emit(noteStatus_, static_cast<uint8_t>(struck_[i].note), 0x00);
      trackTime_ = struck_[i].endTick;
    }
    struckCount_ = 0;
    pendingDelta_ += waitEnd - trackTime_;
    trackTime_ = waitEnd;
    return true;
  }
  // With notes held over an earlier wait, the common case is a wait that
  // releases none: the notes struck since then join the bag.
  [[gnu::always_inline]] bool fastWaitHolding(uint32_t ticks) {
    PendingReleases& releases = track_->pendingReleases;
    NoteList& bag = releases.bag;
    NoteList& struck = releases.struckSinceWait;
    const uint32_t waitEnd = trackTime_ + ticks;
    if (!releases.heldOverWait() || heldEarliest_ <= waitEnd ||
        bag.capacity() - bag.size() < struck.size()) {
      return false;
    }
    uint32_t earliest = heldEarliest_;
    for (const HeldNote& note : struck) earliest = std::min(earliest, note.endTick);
    if (earliest <= waitEnd) return false;
    if (!struck.empty()) {
      for (const HeldNote& note : struck) {
        releases.widenBag(note.endTick);
        bag.push_back(note);
      }
      struck.clear();
      heldEarliest_ = earliest;
    }
    struckCount_ = kHeldOnly;
    pendingDelta_ += ticks;
    trackTime_ = waitEnd;
    return true;
  }

  bool holdsNothing() const { return struckCount_ == 0; }
  // The fields PromptEvents works on, while holdsNothing(), and taking them
  // back; as many of its events may follow as fastCommands() allows.
  PromptEvents prompt() const { return {out_, pendingDelta_, trackTime_, noteStatus_}; }
  void resume(const PromptEvents& events) {
    out_ = events.out;
    pendingDelta_ = events.pendingDelta;
    trackTime_ = events.trackTime;
  }
  // PromptEvents::noteThroughWait on this track.
  [[gnu::always_inline]] bool fastNoteThroughWait(uint32_t note, uint8_t velocity, uint32_t length,
                                                  uint32_t ticks) {
    PromptEvents events = prompt();
    if (!events.noteThroughWait(note, velocity, length, ticks)) return false;
    resume(events);
    return true;
  }

  // Notes are held over an earlier wait and none struck since (holdsOnlyOverWait).
  bool holdsOnlyOverWait() const { return struckCount_ == kHeldOnly; }
  // The fields HeldEvents works on, while holdsOnlyOverWait(), and taking
  // them back; as many of its events may follow as fastCommands() allows,
  // and as many notes as the bag has room for (`room`). Meanwhile the bag
  // holds its capacity, the notes from `bagNext` on not yet written.
  HeldEvents holding(size_t& room) {
    NoteList& bag = track_->pendingReleases.bag;
    const size_t size = bag.size();
    room = bag.capacity() - size;
    bag.resize(bag.capacity());
    return {out_,          pendingDelta_,     trackTime_,       noteStatus_,
            heldEarliest_, bag.data() + size, bag.data() + size};
  }
  void resume(const HeldEvents& events) {
    PendingReleases& releases = track_->pendingReleases;
    NoteList& bag = releases.bag;
    const size_t size = static_cast<size_t>(events.bagNext - bag.data());
    // The bag's ends, in a pass of their own over the notes that joined it:
    // kept in the loop, they would cost it registers.
    uint32_t earliest = releases.bagEarliestEnd;
    uint32_t latest = releases.bagLatestEnd;
    for (const HeldNote* note = events.bagJoined; note != events.bagNext; ++note) {
      earliest = std::min(earliest, note->endTick);
      latest = std::max(latest, note->endTick);
    }
    releases.bagEarliestEnd = earliest;
    releases.bagLatestEnd = latest;
    bag.resize(size);
    out_ = events.out;
    pendingDelta_ = events.pendingDelta;
    trackTime_ = events.trackTime;
    heldEarliest_ = events.heldEarliest;
  }

  // An event of three bytes with the track's channel in its status byte.
  [[gnu::always_inline]] void channelEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    emit(static_cast<uint8_t>(status | channel_), data1, data2);
  }

 private:
  static constexpr size_t kFewNotes = FewNotes::kMost;
  // The most an event of three bytes takes with a delta time of four.
  static constexpr int64_t kEventRoom = 8;
  static constexpr int64_t kOwedPerNote = 8;

  // The event bytes written, and kOwedPerNote for each note held.
  int64_t bytesOwed() const {
    const size_t held = struckCount_ <= kFewNotes ? struckCount_ : track_->pendingReleases.size();
    return static_cast<int64_t>(bufferedBytes()) + kOwedPerNote * static_cast<int64_t>(held);
  }
  bool eventsFit(size_t events) const {
    return pendingDelta_ <= detail::kMaxDelta &&
           storageEnd_ - out_ >= kEventRoom * static_cast<int64_t>(events);
  }

  // The delta time and a three-byte event, which fits.
  [[gnu::always_inline]] void emit(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint32_t delta = std::exchange(pendingDelta_, 0);
    detail::putEvent(out_, delta, std::array<uint8_t, 3>{status, data1, data2});
  }

  TrackState* track_;
  int64_t byteLimit_ = 0;
  char8_t* out_ = nullptr;
  char8_t* storageEnd_ = nullptr;
  uint32_t pendingDelta_ = 0;
  uint32_t trackTime_ = 0;
  uint8_t noteStatus_ = 0;
  uint8_t channel_ = 0;
  // The earliest end of the notes held over a wait; UINT32_MAX when none.
  uint32_t heldEarliest_ = UINT32_MAX;
  // While nothing is held over a wait and a few notes are struck since the
  // last, they are the struckCount_ first of struck_ (struckSinceWait is
  // then out of date until store()); else the track's lists hold them and
  // struckCount_ is kHeldOnly when notes are held over a wait and none
  // struck since, kNotFew when not.
  static constexpr size_t kNotFew = kFewNotes + 1;
  static constexpr size_t kHeldOnly = kFewNotes + 2;
  HeldNote* struck_;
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
