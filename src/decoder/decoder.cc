#include "decoder/decoder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "decoder/command_table.h"
#include "midi/event_writer.h"
#include "midi/midi_file.h"
#include "midi/note_timing.h"
#include "midi/track_sink.h"
#include "rseq/byte_cursor.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

// The moves a track has made in its current turn, each as the pair (target,
// return offset after the move). Control flow depends on nothing else, so a
// pair met twice means the track would go round forever.
//
// Until the turn's first jump, calls and returns mostly need no lookup, which
// in a table of hundreds of thousands of moves would miss the cache: a
// call's return offset is the place after it, so a call after every call
// before it is new; and a return's pair can come again only after its
// call's pair has. Such pairs are kept in order and enter the table only
// when one may be met again: at a call that is not after all the others
// (calls alone), or at the first jump (all).
class MoveSet {
 public:
  // Each returns false when the pair was there already.
  bool call(uint32_t target, uint32_t returnTo) {
    if (!jumped_ && returnTo > lastReturnTo_) {
      lastReturnTo_ = returnTo;
      calls_.push_back(keyOf(target, returnTo));
      return true;
    }
    enter(calls_);
    return insert(keyOf(target, returnTo));
  }
  bool returnTo(uint32_t target) {
    if (!jumped_) {
      returns_.push_back(keyOf(target, 0));
      return true;
    }
    return insert(keyOf(target, 0));
  }
  bool jump(uint32_t target, uint32_t returnOffset) {
    if (!jumped_) {
      jumped_ = true;
      enter(calls_);
      enter(returns_);
    }
    return insert(keyOf(target, returnOffset));
  }
  void clear() {
    calls_.clear();
    returns_.clear();
    jumped_ = false;
    lastReturnTo_ = 0;
    if (count_ == 0) return;
    if (count_ * 8 < slots_.size()) {
      resize(std::max<size_t>(64, slots_.size() / 4));
    } else {
      std::fill(slots_.begin(), slots_.end(), 0);
    }
    count_ = 0;
  }

 private:
  static uint64_t keyOf(uint32_t target, uint32_t returnOffset) {
    return (static_cast<uint64_t>(target) << 32 | returnOffset) + 1;
  }
  // Moves kept in order are new: they go into the table without a check.
  void enter(std::vector<uint64_t>& kept) {
    for (const uint64_t key : kept) insert(key);
    kept.clear();
  }
  bool insert(uint64_t key) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    size_t i = slotOf(key);
    while (slots_[i] != 0) {
      if (slots_[i] == key) return false;
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = key;
    ++count_;
    return true;
  }
  // Fibonacci hashing: the top bits of the product mix every bit of the key,
  // so offsets a few bytes apart do not fall into one run of slots.
  size_t slotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void resize(size_t size) {
    slots_.assign(size, 0);
    shift_ = 64 - std::countr_zero(size);
  }
  void grow() {
    std::vector<uint64_t, StorageAllocator<uint64_t>> old = std::move(slots_);
    resize(std::max<size_t>(64, 2 * old.size()));
    for (uint64_t key : old) {
      if (key == 0) continue;
      size_t i = slotOf(key);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = key;
    }
  }
  // Keys are pair + 1, so 0 marks a free slot. The pair (0xFFFFFFFF,
  // 0xFFFFFFFF) would wrap to 0 but cannot occur: a return offset lies
  // after an operand, inside a file shorter than 4 GiB. A track with
  // hundreds of thousands of calls makes the table tens of megabytes, each
  // insert a miss: in huge pages, not a miss of the page tables as well.
  std::vector<uint64_t, StorageAllocator<uint64_t>> slots_;
  int shift_ = 64;
  size_t count_ = 0;
  std::vector<uint64_t> calls_;    // in order of their return offsets
  std::vector<uint64_t> returns_;  // in the order made
  uint32_t lastReturnTo_ = 0;      // of the calls kept or entered
  bool jumped_ = false;
};

// The label, if any, at each offset a track's commands start at.
class LabelScan {
 public:
  explicit LabelScan(LabelMap& labels) : labels_(labels) {}

  // Inline, the offsets known to have no label cost one comparison.
  const Label* at(uint32_t offset) {
    if (knownClear(offset)) return nullptr;
    return find(offset);
  }
  bool knownClear(uint32_t offset) const { return now_.clear(offset); }
  // The end of the run of offsets known to have no label that holds
  // `offset`; `offset` itself when it is not in one.
  uint64_t clearUntil(uint32_t offset) const {
    return knownClear(offset) ? uint64_t{now_.from} + now_.gap : offset;
  }

 private:
  // A run of offsets with no label: the gap offsets from `from` on, up to
  // `next`, the first label at or after `from` (to the end of the 32-bit
  // range when it is null).
  struct Window {
    const Label* next = nullptr;
    uint32_t from = 0;
    uint64_t gap = 0;
    bool clear(uint32_t offset) const { return static_cast<uint32_t>(offset - from) < gap; }
  };
  // A step past next_ that is no further than this is the track going on.
  static constexpr uint32_t kStep = 16;

  // Out of line, so that the command loop keeps its registers.
  [[gnu::noinline]] const Label* find(uint32_t offset) {
    // A return from a call comes back to the window it left.
    if (other_.clear(offset)) {
      std::swap(now_, other_);
      return nullptr;
    }
    if (!searched_ || offset < now_.from || (now_.next != nullptr && offset > now_.next->key)) {
      const bool goingOn = searched_ && offset > now_.from && now_.next != nullptr &&
                           offset - now_.next->key <= kStep;
      if (searched_ && !goingOn) other_ = now_;
      // Passed forwards beyond next: the labels after it come next.
      now_.next = searched_ && offset > now_.from ? labels_.firstFrom(offset, now_.next + 1)
                                                  : labels_.firstFrom(offset);
      now_.from = offset;
      now_.gap = (now_.next != nullptr ? now_.next->key : uint64_t{1} << 32) - offset;
      searched_ = true;
    }
    return now_.next != nullptr && now_.next->key == offset ? now_.next : nullptr;
  }

  LabelMap& labels_;
  Window now_;
  Window other_;  // the window before the last move elsewhere
  bool searched_ = false;
};

class Decoder {
 public:
  Decoder(ConverterState& state, std::span<const uint8_t> input, const RunOptions& options,
          Reporter& reporter, TrackSink* sink)
      : state_(state),
        input_(input),
        options_(options),
        reporter_(reporter),
        sink_(sink),
        settleFrom_(sink != nullptr ? sink->settleFrom() : SIZE_MAX),
        base_(state.sequenceBase),
        byteLimit_(eventByteLimit(input.size())),
        commandsLeft_(static_cast<int64_t>(workLimit(input.size()))) {}

  bool run() {
    reporter_.logf("  Begin decoding...\n");
    startTrack(state_.tracks[0], base_, reporter_);
    for (bool ran = true; ran;) {
      ran = false;
      for (int slot = 0; slot < kTrackSlots; ++slot) {
        if (!state_.tracks[slot].active) continue;
        ran = true;
        runTrack(slot);
      }
    }
    return complete_;
  }

 private:
  enum class Ending { kEnd, kCutShort, kWorkLimit };

  struct TurnEnd {
    Ending ending;
    uint32_t offset;
  };

  // The commands runFast can run before the buffer must grow.
  static constexpr size_t kFastRun = 64;

  // One turn of a slot: its command loop from readOffset to its end.
  void runTrack(int slot) {
    TrackState& track = state_.tracks[slot];
    ++turns_[slot];
    moves_.clear();
    countedBytes_ = track.eventBytes.size();
    if (limitReached_) return endTrack(track, Ending::kWorkLimit, track.readOffset - base_);
    const TurnEnd end = runCommands(track);
    endTrack(track, end.ending, end.offset);
  }

  // The command loop: runs of the commands of music go through runFast, and
  // one command at a time through the general step here. What they consult
  // per command is kept in locals: the cursor, the commands still allowed
  // and the track's own hottest fields with its event byte bound
  // (RunningTrack). Notes and waits use those alone; any other command
  // stores them back into the track first and loads them again after.
  TurnEnd runCommands(TrackState& track) {
    const uint32_t base = base_;
    ByteCursor in(input_, track.readOffset);
    LabelScan labels(state_.labels);
    FewNotes few;
    RunningTrack running(track, few, bufferBytesLeft());
    int64_t commandsLeft = commandsLeft_;

    for (;;) {
      if (running.bufferedBytes() >= settleFrom_) [[unlikely]] {
        settleRunning(track, running);
      }
      // Not at a label, which the general step takes first.
      if (mayRunFast(in) && labels.at(static_cast<uint32_t>(in.position()) - base) == nullptr) {
        running.makeRoomForFastCommands(kFastRun);
        if (!running.holdsOnlyOverWait()) runFast<false>(in, labels, running, commandsLeft);
        if (running.holdsOnlyOverWait() && mayRunFast(in)) {
          running.makeRoomForFastCommands(kFastRun);
          runFast<true>(in, labels, running, commandsLeft);
        }
      }

      const uint32_t offset = static_cast<uint32_t>(in.position()) - base;
      if (--commandsLeft < 0 || running.pastByteLimit()) {
        limitReached_ = true;
        running.store();
        return endTurn(commandsLeft, Ending::kWorkLimit, offset);
      }

      if (const Label* label = labels.at(offset)) {
        running.store();
        writeMarker(track, label->name);
        running.load();
      }

      uint8_t command = 0;
      if (!in.readByte(command)) {
        running.store();
        return endTurn(commandsLeft, Ending::kCutShort, offset);
      }
      if (command < 0x80) {
        uint8_t velocity = 0;
        uint32_t length = 0;
        uint64_t lengthBytes = 0;
        if (!in.readByte(velocity) || !in.readVarLen(length, lengthBytes)) {
          running.store();
          return endTurn(commandsLeft, Ending::kCutShort, offset);
        }
        chargeLongNumber(lengthBytes, commandsLeft);
        running.noteOn(command, velocity, length);
        continue;
      }

      uint32_t operand = 0;
      if (command == 0x80) {  // the wait, nearly as common as notes: no jump table
        uint64_t tickBytes = 0;
        if (!in.readVarLen(operand, tickBytes)) {
          running.store();
          return endTurn(commandsLeft, Ending::kCutShort, offset);
        }
        chargeLongNumber(tickBytes, commandsLeft);
        running.wait(operand);
        continue;
      }
      // Calls and returns, common in music with shared passages, move the
      // cursor alone: the running fields need not be stored.
      if (command == 0x8A || command == 0xFD) {
        const Move move = callOrReturn(track, command, in);
        if (move == Move::kMoved) continue;
        running.store();
        return move == Move::kCutShort ? endTurn(commandsLeft, Ending::kCutShort, offset)
                                       : endTurn(commandsLeft, Ending::kEnd, 0);
      }
      running.store();
      switch (command) {
        case 0x88: {
          uint8_t target = 0;
          if (!in.readByte(target) || !in.readBigEndian(3, operand)) {
            return endTurn(commandsLeft, Ending::kCutShort, offset);
          }
          openTrack(track, target, base + operand);
          running.setByteLimit(bufferBytesLeft());
          break;
        }
        case 0x89: {
          if (!in.readBigEndian(3, operand)) {
            return endTurn(commandsLeft, Ending::kCutShort, offset);
          }
          const uint32_t target = base + operand;
          const bool forwards = target > static_cast<uint32_t>(in.position());
          const std::string_view direction = forwards ? "forwards" : "backwards";
          reporter_.logf("  Trk %02u: Jump (%s) to 0x%X\n", {track.index, direction, target});
          const std::string_view outcome =
              options_.ignoreJumps ? "ignored" : (forwards ? "taken" : "Track End");
          marker_.clear();
          appendMessage(marker_, "Jump (%s, %s)", {direction, outcome});
          writeMarker(track, marker_);
          if (options_.ignoreJumps) break;
          if (!forwards) return endTurn(commandsLeft, Ending::kEnd, offset);
          if (!moveTo(track, target, track.returnOffset, moves_.jump(target, track.returnOffset))) {
            return endTurn(commandsLeft, Ending::kEnd, 0);
          }
          in.seek(target);
          break;
        }
        case 0xFF:
          reporter_.logf("  Trk %02u End at 0x%X.\n", {track.index, offset});
          return endTurn(commandsLeft, Ending::kEnd, offset);
        default: {
          // A cursor of its own: handing `in` out would keep it in memory.
          ByteCursor operands(input_, in.position());
          const CommandResult result = translateCommand(track, command, operands, options_);
          in.seek(operands.position());
          switch (result) {
            case CommandResult::kDone:
              break;
            case CommandResult::kTruncated:
              return endTurn(commandsLeft, Ending::kCutShort, offset);
            case CommandResult::kNotCommand:
              logUnknownCommand(command);
              break;
          }
        }
      }
      running.load();
    }
  }

  // Runs notes, waits and control changes while they are in their common
  // case, which makes no call. Out of line and on copies, so that the loop
  // keeps all it uses in registers; it stops, with nothing done, before
  // anything the general step of the command loop must do: another command,
  // a label, a limit reached, a long number or the slow path of note timing.
  //
  // Its loops differ for a note and the wait after it: `kHolding` is for
  // notes held over an earlier wait and none since (holdsOnlyOverWait), when
  // the note joins them (runHeld); else the note ends within the wait
  // (runPrompt, notePlusWait). Each stops at such a pair that is the other's.
  template <bool kHolding>
  [[gnu::noinline]] void runFast(ByteCursor& in, const LabelScan& labels, RunningTrack& running,
                                 int64_t& commandsLeft) const {
    // Positions before `stop` have kFastBytes of input from them on and no
    // label: one comparison per command covers both.
    const uint64_t size = input_.size();
    const uint64_t position = in.position();
    const uint64_t labelFree = base_ + labels.clearUntil(static_cast<uint32_t>(position - base_));
    const uint64_t stop = std::min(size < kFastBytes ? 0 : size - kFastBytes + 1, labelFree);
    // So does one count for the work limit, the room in the buffer and the
    // event byte bound.
    const int64_t allowed = std::min(commandsLeft, static_cast<int64_t>(running.fastCommands()));
    if (position >= stop || allowed <= 0) return;
    const uint8_t* const data = input_.data();
    const uint8_t* p = data + position;
    const uint8_t* const end = data + stop;
    RunningTrack fast = running;
    int64_t left = allowed;
    const bool extraControllers = options_.extraControllers;
    while (p < end && left > 0) {
      if constexpr (kHolding) {
        if (fast.holdsOnlyOverWait()) {
          p = runHeld(p, end, left, fast);
          if (p >= end || left <= 0) break;
        }
        if (p[0] < 0x80 && left > 1 && !fast.holdsOnlyOverWait()) break;
      } else if (p[0] < 0x80 && left > 1) {
        if (fast.holdsNothing()) {
          // Not worth the call unless a note with a length of one byte
          // comes first, and then a wait or a second note.
          if (p[2] < 0x80 && p[3] <= 0x80) {
            const uint8_t* const after = runPrompt(p, end, left, fast, extraControllers);
            if (after != p) {
              p = after;
              continue;
            }
          }
          const size_t used = notePlusWait(p, end, fast);
          if (used != 0) {
            p += used;
            left -= 2;
            continue;
          }
        } else if (fast.holdsOnlyOverWait()) {
          break;
        }
      }
      const size_t used = fastStep(p, fast, extraControllers);
      if (used == 0) break;
      p += used;
      --left;
    }
    in.seek(static_cast<uint64_t>(p - data));
    running = fast;
    commandsLeft -= allowed - left;
  }

  // The commonest run of music while nothing is held: notes, alone or two
  // together, each ending within the wait right after it, with numbers of
  // one byte, and control changes. A loop of its own, on PromptEvents, so
  // that the few values it uses stay in registers. Returns where it
  // stopped: at `p` when it took nothing.
  [[gnu::noinline]] static const uint8_t* runPrompt(const uint8_t* p, const uint8_t* end,
                                                    int64_t& commandsLeft, RunningTrack& running,
                                                    bool extraControllers) {
    PromptEvents events = running.prompt();
    int64_t left = commandsLeft;
    while (p < end && left > 2) {
      if (p[0] < 0x80) {
        if (p[2] < 0x80 && p[3] == 0x80 && p[4] < 0x80 && p + 3 < end &&
            events.noteThroughWait(p[0], p[1], p[2], p[4])) {
          p += 5;
          left -= 2;
          continue;
        }
        if (p[2] < 0x80 && p[3] < 0x80 && p[5] < 0x80 && p + 6 < end && p[6] == 0x80 &&
            p[7] < 0x80 && events.twoNotesThroughWait(p[0], p[1], p[2], p[3], p[4], p[5], p[7])) {
          p += 8;
          left -= 3;
          continue;
        }
        break;
      }
      if (p[0] == 0x80 || !channelCommand(p, events, extraControllers)) break;
      p += 2;
      --left;
    }
    running.resume(events);
    commandsLeft = left;
    return p;
  }

  // While notes are held over a wait and none struck since: notes that join
  // them, each with the wait after it, and waits of one byte. A loop of its
  // own on HeldEvents, like runPrompt. Returns where it stopped.
  static const uint8_t* runHeld(const uint8_t* p, const uint8_t* end, int64_t& commandsLeft,
                                RunningTrack& running) {
    size_t room = 0;
    HeldEvents events = running.holding(room);
    // A note takes two commands: so many leave room for it in the bag.
    const int64_t allowed = std::min(commandsLeft, static_cast<int64_t>(2 * room + 1));
    int64_t left = allowed;
    p = joinHeld(p, end, left, events);
    running.resume(events);
    commandsLeft -= allowed - left;
    return p;
  }
  // The loop of runHeld, apart from what it needs before and after, so that
  // all it uses fits in registers.
  [[gnu::noinline]] static const uint8_t* joinHeld(const uint8_t* p, const uint8_t* end,
                                                   int64_t& commandsLeft, HeldEvents& held) {
    HeldEvents events = held;
    int64_t left = commandsLeft;
    while (p < end && left > 1) {
      if (p[0] < 0x80) {
        uint32_t length = 0;
        const size_t lengthBytes = shortVarLen(p + 2, length);
        const uint8_t* const wait = p + 2 + lengthBytes;
        if (lengthBytes == 0 || wait >= end || wait[0] != 0x80) break;
        uint32_t ticks = 0;
        const size_t tickBytes = shortVarLen(wait + 1, ticks);
        if (tickBytes == 0 || !events.noteHeldOverWait(p[0], p[1], length, ticks)) break;
        p = wait + 1 + tickBytes;
        left -= 2;
      } else if (p[0] == 0x80 && p[1] < 0x80 && events.waitReleasingNone(p[1])) {
        p += 2;
        --left;
      } else {
        break;
      }
    }
    held = events;
    commandsLeft = left;
    return p;
  }

  // The longest command runFast takes: a note with a four-byte length.
  static constexpr uint64_t kFastBytes = 6;

  // A variable-length number of at most four bytes at `p`: the bytes it
  // takes, or 0 when it is longer.
  [[gnu::always_inline]] static size_t shortVarLen(const uint8_t* p, uint32_t& value) {
    uint32_t result = 0;
    for (size_t used = 1; used <= 4; ++used) {
      const uint8_t byte = p[used - 1];
      result = result << 7 | (byte & 0x7Fu);
      if (!(byte & 0x80)) {
        value = result;
        return used;
      }
    }
    return 0;
  }

  // Whether the next command is one runFast may take: not worth the call
  // for any other, which hostile input can make millions of.
  bool mayRunFast(const ByteCursor& in) const {
    const uint64_t position = in.position();
    if (position >= input_.size()) return false;
    const uint8_t command = input_[position];
    if (command <= 0x80) return true;
    const Form form = kOneByteCommands[command & 0x7F].form;
    return form == Form::kController || form == Form::kPitchBend;
  }

  // A note at `p` and the wait right after it in one step, the note ending
  // within the wait, with numbers of any length runPrompt does not take.
  // Returns the bytes both took, or 0.
  [[gnu::always_inline]] static size_t notePlusWait(const uint8_t* p, const uint8_t* end,
                                                    RunningTrack& running) {
    uint32_t length = 0;
    const size_t lengthBytes = shortVarLen(p + 2, length);
    const uint8_t* const wait = p + 2 + lengthBytes;
    if (lengthBytes == 0 || wait >= end || wait[0] != 0x80) return 0;
    uint32_t ticks = 0;
    const size_t tickBytes = shortVarLen(wait + 1, ticks);
    if (tickBytes == 0 || !running.fastNoteThroughWait(p[0], p[1], length, ticks)) return 0;
    return 3 + lengthBytes + tickBytes;
  }

  // One note, wait or control change at `p` (kFastBytes readable) in its
  // common case: returns the bytes it took, or 0 when it is not one.
  [[gnu::always_inline]] static size_t fastStep(const uint8_t* p, RunningTrack& running,
                                                bool extraControllers) {
    uint32_t number = 0;
    if (p[0] < 0x80) {  // a note
      const size_t used = shortVarLen(p + 2, number);
      if (used == 0 || !running.fastNoteOn(p[0], p[1], number)) return 0;
      return 2 + used;
    }
    if (p[0] == 0x80) {  // a wait
      const size_t used = shortVarLen(p + 1, number);
      if (used == 0 || !running.fastWait(number)) return 0;
      return 1 + used;
    }
    return channelCommand(p, running, extraControllers) ? 2 : 0;
  }

  // A control change or pitch bend of music at `p` (not a wait), through
  // `events.channelEvent`; false when `p` holds another command.
  template <typename Events>
  [[gnu::always_inline]] static bool channelCommand(const uint8_t* p, Events& events,
                                                    bool extraControllers) {
    const OneByteCommand entry = kOneByteCommands[p[0] & 0x7F];
    if (entry.form == Form::kController) {
      if (!entry.gated || extraControllers) {
        events.channelEvent(0xB0, entry.controller, std::min<uint8_t>(p[1], 0x7F));
      }
      return true;
    }
    if (entry.form == Form::kPitchBend) {
      const unsigned value = 8192 + 64 * static_cast<int8_t>(p[1]);
      events.channelEvent(0xE0, value & 0x7F, static_cast<uint8_t>(value >> 7));
      return true;
    }
    return false;
  }

  enum class Move { kMoved, kCutShort, kEndless };

  // A call (0x8A, its operand at `in`) or a return (0xFD): moves the cursor,
  // unless the operand is cut short or the move would loop forever.
  Move callOrReturn(TrackState& track, uint8_t command, ByteCursor& in) {
    uint32_t target = track.returnOffset;
    uint32_t returnTo = 0;
    bool isNew = false;
    if (command == 0x8A) {
      uint32_t operand = 0;
      if (!in.readBigEndian(3, operand)) return Move::kCutShort;
      target = base_ + operand;
      returnTo = static_cast<uint32_t>(in.position());
      logCall(track.index, target);
      isNew = moves_.call(target, returnTo);
    } else if (target == 0) {
      return Move::kMoved;  // a return outside a call does nothing
    } else {
      isNew = moves_.returnTo(target);
    }
    if (!moveTo(track, target, returnTo, isNew)) return Move::kEndless;
    in.seek(target);
    return Move::kMoved;
  }

  // Hands the running track's buffer to the sink.
  void settleRunning(TrackState& track, RunningTrack& running) {
    running.store();
    bytesAppended_ += track.eventBytes.size() - countedBytes_;
    countedBytes_ = 0;
    settleBody(track);
    running.setByteLimit(bufferBytesLeft());
  }
  // The first time in a file, the bodies of the slots below go first: they
  // are finished (or started again, and empty), and the sink can write them
  // in file order.
  void settleBody(TrackState& track) {
    if (!settling_) {
      settling_ = true;
      for (int slot = 0; slot < track.index; ++slot) settle(state_.tracks[slot]);
    }
    settle(track);
  }
  void settle(TrackState& track) {
    if (track.eventBytes.empty()) return;
    track.settledBytes += track.eventBytes.size();
    sink_->settle(track.index, track.eventBytes);
  }

  // Leaves the command loop, the running fields stored, keeping the count of
  // commands for the turns to come.
  TurnEnd endTurn(int64_t commandsLeft, Ending ending, uint32_t offset) {
    commandsLeft_ = commandsLeft;
    return {ending, offset};
  }

  // The event bytes the running track's buffer may hold (with the releases
  // it owes) before the file's bound is passed.
  int64_t bufferBytesLeft() const {
    return static_cast<int64_t>(byteLimit_ - bytesAppended_ + countedBytes_);
  }

  // "  WARNING: Unknown command %02X\n", put together by hand: hostile input
  // can make millions of them, and the general formatter would cost more
  // than all the rest of their work.
  void logUnknownCommand(uint8_t command) {
    char line[] = "  WARNING: Unknown command XX\n";
    constexpr size_t kDigits = sizeof line - 4;
    line[kDigits] = "0123456789ABCDEF"[command >> 4];
    line[kDigits + 1] = "0123456789ABCDEF"[command & 0xF];
    reporter_.logLine(std::string_view(line, sizeof line - 1));
  }

  // "  Trk %02u: Call to 0x%X\n" by hand as well: in music with shared
  // passages the commonest line of the log.
  void logCall(uint8_t track, uint32_t target) {
    static constexpr std::string_view kHead = "  Trk 00: Call to 0x";
    char line[kHead.size() + 9];
    std::copy(kHead.begin(), kHead.end(), line);
    line[6] = static_cast<char>('0' + track / 10);
    line[7] = static_cast<char>('0' + track % 10);
    char* p = line + kHead.size();
    for (int shift = (std::bit_width(target | 1u) + 3) / 4 * 4 - 4; shift >= 0; shift -= 4) {
      *p++ = "0123456789ABCDEF"[(target >> shift) & 0xF];
    }
    *p++ = '\n';
    reporter_.logLine(std::string_view(line, static_cast<size_t>(p - line)));
  }

  // A number longer than five bytes costs its extra bytes as commands, so
  // that re-reading a huge one stays inside the work limit.
  static void chargeLongNumber(uint64_t bytes, int64_t& commandsLeft) {
    if (bytes > 5) [[unlikely]] {
      commandsLeft -= static_cast<int64_t>(bytes - 5);
    }
  }

  // Moves the running track unless the move repeats one of this turn (is
  // not `isNew`, as moves_ found); then returns false, and the track is to
  // be ended.
  bool moveTo(TrackState& track, uint32_t target, uint32_t returnOffset, bool isNew) {
    if (!isNew) {
      reporter_.logf("  Trk %02u: Endless loop at 0x%X, track ended\n", {track.index, target});
      return false;
    }
    track.readOffset = target;
    track.returnOffset = returnOffset;
    return true;
  }

  void openTrack(TrackState& running, uint8_t slot, uint32_t offset) {
    if (slot >= kTrackSlots) {
      reporter_.logf("  WARNING: Trk %02u: no track slot %u, open-track ignored\n",
                     {running.index, slot});
      return;
    }
    if (turns_[slot] >= kMaxTurnsPerSlot) {
      reporter_.logf("  WARNING: Trk %02u: track %02u has run 16 times, open-track ignored\n",
                     {running.index, slot});
      return;
    }
    TrackState& opened = state_.tracks[slot];
    if (&opened == &running) {  // its discarded bytes still count as work
      bytesAppended_ += running.eventBytes.size() - countedBytes_;
      countedBytes_ = 0;
    }
    if (opened.settledBytes > 0) sink_->restart(slot);
    startTrack(opened, offset, reporter_);
  }

  void endTrack(TrackState& track, Ending ending, uint32_t offset) {
    if (ending == Ending::kEnd) {
      reporter_.printf("  Track %02u OK\n", {track.index});
      reporter_.logf("  Trk %02u OK\n", {track.index});
    } else {
      reporter_.logf(ending == Ending::kWorkLimit
                         ? "  Trk %02u cut short at 0x%X: work limit reached\n"
                         : "  Trk %02u cut short at 0x%X\n",
                     {track.index, offset});
      reporter_.printf("  Track %02u cut short\n", {track.index});
      complete_ = false;
    }
    finishTrack(track);
    bytesAppended_ += track.eventBytes.size() - countedBytes_;
    if (settling_ || track.eventBytes.size() >= settleFrom_) settleBody(track);
  }

  ConverterState& state_;
  std::span<const uint8_t> input_;
  const RunOptions& options_;
  Reporter& reporter_;
  TrackSink* const sink_;
  const size_t settleFrom_;  // the buffered bytes that settle, with a sink
  bool settling_ = false;    // bytes of this file were settled
  const uint32_t base_;
  const uint64_t byteLimit_;
  int64_t commandsLeft_;        // below 0 once the work limit is passed
  uint64_t bytesAppended_ = 0;  // by finished turns and discarded buffers
  size_t countedBytes_ = 0;     // of the running track's buffer, in bytesAppended_
  bool limitReached_ = false;
  bool complete_ = true;
  std::array<int, kTrackSlots> turns_{};
  MoveSet moves_;
  std::string marker_;
};

}  // namespace

uint64_t eventByteLimit(uint64_t inputSize) {
  return std::min<uint64_t>((16ull << 20) + 64 * inputSize, 1ull << 31);
}

void startTrack(TrackState& track, uint32_t offset, Reporter& reporter) {
  track.active = true;
  track.readOffset = offset;
  track.trackTime = 0;
  track.returnOffset = 0;
  track.pendingReleases.clear();
  track.eventBytes.clear();
  track.settledBytes = 0;
  // The events that selected the bend range and the ticks not yet written
  // belonged to the discarded run.
  track.bendRangeSelected = false;
  track.pendingDelta = 0;
  reporter.logf("  Trk %02u started from 0x%X...\n", {track.index, offset});
}

bool decodeTracks(ConverterState& state, std::span<const uint8_t> input, const RunOptions& options,
                  Reporter& reporter, TrackSink* sink) {
  return Decoder(state, input, options, reporter, sink).run();
}

bool decodeSequence(ConverterState& state, std::span<const uint8_t> input,
                    const RunOptions& options, Reporter& reporter, std::vector<uint8_t>& midiFile) {
  const bool complete = decodeTracks(state, input, options, reporter, nullptr);
  writeMidiFile(state.tracks, midiFile);
  return complete;
}

}  // namespace tonvert
