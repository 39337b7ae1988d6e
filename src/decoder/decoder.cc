#include "decoder/decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_cursor.h"
#include "decoder/command_table.h"
#include "decoder/jump_counts.h"
#include "decoder/loop_detector.h"
#include "midi/event_writer.h"
#include "midi/track_reading.h"

namespace tonvert {
namespace {

// Stream offsets known to hold no label: `size` of them from `from` on,
// wrapping modulo 2^32 as offsets do. Empty at first.
struct LabelWindow {
  uint32_t from = 0;
  uint64_t size = 0;
  bool holds(uint32_t offset) const { return static_cast<uint32_t>(offset - from) < size; }
};

// Takes every event and says nothing, unformatted: the second decoding of a
// turn has said all it says in the first.
class SilentReporter : public Reporter {
 public:
  SilentReporter() { limitLog(0); }
  void print(Event, std::string_view) override {}
  void log(std::string_view) override {}
};

// What the file may still spend: commands, and event bytes for the running
// track, held notes counting what they owe. Below 0 once passed.
struct Budget {
  int64_t commands;
  int64_t bytes;
};

// Where a slot's track reads: the decoder's part, apart from the writer's (TrackState).
struct Position {
  uint32_t readOffset = 0;    // file offset where the track starts
  uint32_t returnOffset = 0;  // file offset to resume at after a call; 0: none
  bool active = false;
  int turns = 0;           // how often the slot ran in this file
  size_t nextLabel = 0;    // the first label after the last offset the track read
  size_t returnLabel = 0;  // nextLabel at the call pending, the search's start at its return
};

// What a command leaves: the track reads on at file offset `at`, or its turn
// ends (cut short: `at` is the stream offset of the command where it was; at
// a backwards jump: the stream offset of its target).
struct Step {
  TrackEnd ending;
  uint32_t at;
};

// The second decoding of a turn that ended at a backwards jump, for
// --loop-markers (markLoop): where the loop starts, the jump's target (a
// stream offset) with the return pending at the jump. Consulted in two
// places: labelAt writes loopStart, openTrack opens no other slot.
struct LoopMarks {
  bool marking = false;   // the second decoding runs
  bool startDue = false;  // loopStart is still to be written
  uint32_t at = 0;
  uint32_t returnOffset = 0;
};

class Decoder {
 public:
  Decoder(const Container& container, const Options& options, Reporter& reporter,
          std::unique_ptr<Tracks> storage, bool measureLoops,
          const std::function<void(TrackState&)>& ended)
      : labels_(container.labels),
        input_(container.file),
        options_(options),
        reporter_(&reporter),
        base_(container.sequenceBase),
        laps_(options.ignoreJumps ? 1 : std::clamp(options.loops, 1, kMaxLoops)),
        budget_{static_cast<int64_t>(workLimit(input_.size(), laps_)),
                static_cast<int64_t>(eventByteLimit(input_.size(), laps_))},
        measureLoops_(measureLoops),
        ended_(ended),
        loops_(input_.size()),
        arrivals_(input_.size()),
        targetLabels_(labels_.size() == 0 ? 0 : 256) {
    out_.tracks = storage ? std::move(storage) : std::make_unique<Tracks>();
    for (uint8_t slot = 0; slot < kTrackSlots; ++slot) {
      (*out_.tracks)[slot].index = slot;
      (*out_.tracks)[slot].reset();
    }
  }

  Sequence run() && {
    reporter_->report(Event::kBeginDecoding);
    startTrack(0, base_);
    for (bool ran = true; ran;) {
      ran = false;
      for (uint8_t slot = 0; slot < kTrackSlots; ++slot) {
        if (!slots_[slot].active) continue;
        ran = true;
        runTurn(slots_[slot], (*out_.tracks)[slot]);
      }
    }
    out_.commands = static_cast<uint64_t>(workLimit(input_.size(), laps_)) -
                    static_cast<uint64_t>(std::max<int64_t>(budget_.commands, 0));
    return std::move(out_);
  }

 private:
  void runTurn(Position& position, TrackState& track) {
    ++position.turns;
    loops_.clear();
    arrivals_.clear();
    Step end{TrackEnd::kWorkLimit, position.readOffset - base_};
    out_.facts[track.index].loops = false;
    if (!limitReached_) {
      const uint32_t start = position.readOffset;
      end = decodeTurn(position, track);
      if (end.ending == TrackEnd::kLoop) {
        // The loop starts at the jump's target, with the return pending at the jump.
        if (options_.loopMarkers || measureLoops_)
          markLoop(track, start, {true, true, end.at, position.returnOffset});
        writeJumpMarker(track, "backwards", "Track End");
      }
    }
    endTrack(position, track, end);
    if (ended_) ended_(track);
  }

  // For --loop-markers: decodes the turn that ended at a backwards jump once
  // more, now that the loop's start is known, writing loopStart where the
  // turn first reached it (at a command boundary, with the same return
  // pending; else at tick 0) and loopEnd at the jump. It follows the first
  // decoding command for command, which stayed inside the bounds: with no
  // bound, no messages and no effect on other slots.
  void markLoop(TrackState& track, uint32_t start, LoopMarks marks) {
    SilentReporter silent;
    Reporter* const reporter = std::exchange(reporter_, &silent);
    const Budget budget = std::exchange(budget_, {INT64_MAX, INT64_MAX});
    marks_ = marks;
    loops_.clear();
    arrivals_.clear();
    startTrack(track.index, start);
    decodeTurn(slots_[track.index], track);
    markLoopEdge(track, &TrackFacts::loopEnd, "loopEnd");
    if (marks_.startDue) {
      out_.facts[track.index].loopStart = 0;
      if (options_.loopMarkers) writeMarkerAtStart(track, "loopStart");
    }
    out_.facts[track.index].loops = measureLoops_;
    marks_ = {};
    budget_ = budget;
    reporter_ = reporter;
  }

  // A loop's start or end: its marker with --loop-markers, its tick in the facts.
  void markLoopEdge(TrackState& track, uint64_t TrackFacts::*tick, std::string_view marker) {
    if (measureLoops_) {
      out_.facts[track.index].*tick =
          forEachEvent(track.eventBytes, [](uint64_t, std::span<const uint8_t>) {}) +
          track.pendingDelta;
    }
    if (options_.loopMarkers) writeMarker(track, marker);
  }

  // The command loop of one turn. Before each command: the bounds, then the
  // labels; then the command's operands are read by its shape, all before
  // anything is written, and its action is taken. The cursor moves in one
  // place, the loop's step, to where the action says the track reads on.
  Step decodeTurn(Position& position, TrackState& track) {
    ByteCursor in(input_, position.readOffset);
    int64_t commands = budget_.commands;
    window_ = {};
    Step step{TrackEnd::kNone, position.readOffset};
    for (; step.ending == TrackEnd::kNone; in.seek(step.at)) {
      const uint32_t offset = static_cast<uint32_t>(in.position()) - base_;
      const uint64_t owed = track.eventBytes.size() + track.heldNotes.owedBytes();
      if (--commands < 0 || static_cast<int64_t>(owed) > budget_.bytes) {
        limitReached_ = true;
        step = {TrackEnd::kWorkLimit, offset};
        continue;
      }
      if (!window_.holds(offset)) labelAt(position, track, offset);
      uint8_t command = 0;
      Operands operands;
      if (!in.readByte(command) || !readOperands(command, in, operands)) {
        step = {TrackEnd::kCutShort, offset};
        continue;
      }
      // A number longer than five bytes costs its extra bytes as commands, so
      // that re-reading a huge one stays inside the work limit.
      if (operands.numberBytes > 5) [[unlikely]] {
        commands -= static_cast<int64_t>(operands.numberBytes - 5);
      }
      step =
          execute(position, track, command, operands, offset, static_cast<uint32_t>(in.position()));
    }
    budget_.commands = commands;
    return step;
  }

  // One case per action; `next` is the file offset after the operands. As
  // in readOperands, notes and waits come before the jump table.
  Step execute(Position& position, TrackState& track, uint8_t command, const Operands& operands,
               uint32_t offset, uint32_t next) {
    const uint8_t byte = operands.byte;
    if (isNote(command)) {
      writeNoteOn(track, command, byte, operands.value);
      return {TrackEnd::kNone, next};
    }
    if (isWait(command)) {
      advanceTime(track, operands.value);
      return {TrackEnd::kNone, next};
    }
    const Command& c = kCommands[command];
    if (c.gated && !options_.extraControllers) return {TrackEnd::kNone, next};
    switch (c.action) {
      case Action::kNoteOn:  // above
      case Action::kWait:
        break;
      case Action::kProgram:
        writeProgramChange(track, byte & 0x7F);
        break;
      case Action::kController:
        writeControlChange(track, c.controller, byte);
        break;
      case Action::kControllerLow7:
        writeControlChange(track, c.controller, operands.value & 0x7F);
        break;
      case Action::kOwnNumber:
        writeControlChange(track, 112, command & 0x7F);
        writeControlChange(track, 38, byte);
        break;
      case Action::kOwnNumberOnly:
        writeControlChange(track, 112, command & 0x7F);
        break;
      case Action::kNrpn:
        writeNrpn(track, c.controller, c.value, byte);
        break;
      case Action::kPitchBend:
        writePitchBend(track, static_cast<int8_t>(byte));
        break;
      case Action::kBendRange:
        writeBendRange(track, byte);
        break;
      case Action::kConstant:
        writeControlChange(track, c.controller, c.value);
        break;
      case Action::kTempo:
        writeTempo(track, operands.value);
        break;
      case Action::kOpenTrack:
        openTrack(track, byte, base_ + operands.value);
        break;
      case Action::kJump:
        return jump(position, track, base_ + operands.value, offset, next);
      case Action::kCall:
        reporter_->report(Event::kCall, {track.index, base_ + operands.value});
        position.returnLabel = position.nextLabel;
        landAt(position, base_ + operands.value);
        return moveTo(position, track, base_ + operands.value, next, loops_.call(next));
      case Action::kReturn:
        if (position.returnOffset == 0) break;
        position.nextLabel = labels_.firstFrom(position.returnOffset - base_, position.returnLabel);
        return moveTo(position, track, position.returnOffset, 0,
                      loops_.land(position.returnOffset));
      case Action::kEnd:
        reporter_->report(Event::kTrackEnd, {track.index, offset});
        return {TrackEnd::kEnd, offset};
      case Action::kUnknown:
        reporter_->reportUnknownCommand(command);
        break;
    }
    return {TrackEnd::kNone, next};
  }

  Step jump(Position& position, TrackState& track, uint32_t target, uint32_t offset,
            uint32_t next) {
    const bool forwards = target > next;
    const std::string_view direction = forwards ? "forwards" : "backwards";
    reporter_->report(Event::kJump, {track.index, direction, target});
    // A backwards jump ends its track on its laps_-th arrival.
    const bool ends = !forwards && !options_.ignoreJumps &&
                      (laps_ == 1 || arrivals_.arrive(base_ + offset) >= laps_);
    // The marker of a jump that ends the turn follows loopEnd: runTurn writes it.
    if (ends) return {TrackEnd::kLoop, target - base_};
    writeJumpMarker(track, direction, options_.ignoreJumps ? "ignored" : "taken");
    if (options_.ignoreJumps) return {TrackEnd::kNone, next};
    landAt(position, target);
    if (forwards) {
      return moveTo(position, track, target, position.returnOffset,
                    position.returnOffset != 0 || loops_.land(target));
    }
    // The next lap: the loops inside this one play again, and it is searched
    // for endless loops afresh.
    arrivals_.reset(target, base_ + offset);
    loops_.clear();
    return {TrackEnd::kNone, target};
  }

  void writeJumpMarker(TrackState& track, std::string_view direction, std::string_view outcome) {
    marker_.clear();
    appendMessage(marker_, "Jump (%s, %s)", {direction, outcome});
    writeMarker(track, marker_);
  }

  // The track reads on at `target` with `returnOffset` pending, unless the
  // move repeats one of this turn (is not `isNew`): then the track ends.
  Step moveTo(Position& position, const TrackState& track, uint32_t target, uint32_t returnOffset,
              bool isNew) {
    if (!isNew) {
      reporter_->report(Event::kEndlessLoop, {track.index, target});
      return {TrackEnd::kEndlessLoop, 0};
    }
    position.returnOffset = returnOffset;
    return {TrackEnd::kNone, target};
  }

  // Where a call or jump lands at `target` (a file offset): the first label
  // from there on, searched from the one found there last, which a hash of
  // the target keeps (a bounded hint: a collision costs a longer search).
  void landAt(Position& position, uint32_t target) {
    if (targetLabels_.empty()) return;  // no labels: nextLabel stays 0
    uint32_t& last = targetLabels_[(target * 0x9E3779B1u) >> 24];
    position.nextLabel = labels_.firstFrom(target - base_, last);
    last = static_cast<uint32_t>(position.nextLabel);
  }

  // The marker of the label at `offset`, if there is one, and the offsets
  // from there on that hold none: the next label, searched from the track's
  // nextLabel (which a call, return or jump set for its target). While loopStart is
  // due, its offset is never inside the window: it is written here, before
  // the label's marker.
  void labelAt(Position& position, TrackState& track, uint32_t offset) {
    if (marks_.startDue && offset == marks_.at && position.returnOffset == marks_.returnOffset) {
      markLoopEdge(track, &TrackFacts::loopStart, "loopStart");
      marks_.startDue = false;
    }
    const LabelTable& labels = labels_;
    size_t next = labels.firstFrom(offset, position.nextLabel);
    uint64_t from = offset;
    if (next < labels.size() && labels[next].key == offset) {
      writeMarker(track, labels.name(next, input_));
      ++next;
      ++from;
    }
    position.nextLabel = next;
    uint64_t end = next < labels.size() ? labels[next].key : uint64_t{1} << 32;
    if (marks_.startDue) {
      if (marks_.at == offset) {
        from = std::max<uint64_t>(from, offset + uint64_t{1});
      } else if (marks_.at >= from && marks_.at < end) {
        end = marks_.at;
      }
    }
    window_ = {static_cast<uint32_t>(from), end - from};
  }

  // A track that opens its own slot restarts where it reads: what it wrote
  // is discarded, but still counts (once) against the byte bound.
  void openTrack(TrackState& running, uint8_t slot, uint32_t offset) {
    if (slot >= kTrackSlots) {
      reporter_->report(Event::kNoSlot, {running.index, slot});
      return;
    }
    if (slots_[slot].turns >= kMaxTurnsPerSlot) {
      reporter_->report(Event::kSlotRanOut, {running.index, slot});
      return;
    }
    const bool restarts = slot == running.index;
    if (marks_.marking) {
      if (!restarts) return;   // the first decoding opened it
      marks_.startDue = true;  // gone with what was written before
    }
    if (restarts) {
      budget_.bytes -= static_cast<int64_t>(running.eventBytes.size());
      arrivals_.clear();
      window_ = {};
    }
    startTrack(slot, offset);
  }

  // Makes the slot's track active at file offset `offset` with empty buffers
  // and a clock at 0, discarding whatever it wrote before.
  void startTrack(uint8_t slot, uint32_t offset) {
    Position& position = slots_[slot];
    position = {offset, 0, true, position.turns, position.nextLabel};
    (*out_.tracks)[slot].reset();
    out_.facts[slot].start = offset - base_;
    reporter_->report(Event::kTrackStarted, {slot, offset});
  }

  void endTrack(Position& position, TrackState& track, Step end) {
    out_.facts[track.index].end = end.ending;
    if (end.ending == TrackEnd::kEnd || end.ending == TrackEnd::kLoop ||
        end.ending == TrackEnd::kEndlessLoop) {
      reporter_->report(Event::kTrackOk, {track.index});
    } else {
      reporter_->report(
          end.ending == TrackEnd::kWorkLimit ? Event::kTrackWorkLimit : Event::kTrackCutShort,
          {track.index, end.at});
      out_.complete = false;
    }
    finishTrack(track);
    position.active = false;
    budget_.bytes -= static_cast<int64_t>(track.eventBytes.size());
  }

  const LabelTable& labels_;
  const std::span<const uint8_t> input_;
  const Options& options_;
  Reporter* reporter_;  // silenced while markLoop decodes a turn again
  const uint32_t base_;
  const int laps_;  // how many times a loop plays: the options' loops
  Budget budget_;   // unbounded while markLoop decodes a turn again
  const bool measureLoops_;
  const std::function<void(TrackState&)>& ended_;
  bool limitReached_ = false;
  Sequence out_;
  std::array<Position, kTrackSlots> slots_{};
  LoopDetector loops_;
  JumpCounts arrivals_;  // at the backwards jumps, when laps_ > 1
  LoopMarks marks_;
  LabelWindow window_;                  // of the running turn
  std::vector<uint32_t> targetLabels_;  // for landAt: 256, when the file has labels
  std::string marker_;
};

}  // namespace

Sequence decodeSequence(const Container& container, const Options& options, Reporter& reporter,
                        std::unique_ptr<Tracks> storage, bool measureLoops,
                        const std::function<void(TrackState&)>& ended) {
  return Decoder(container, options, reporter, std::move(storage), measureLoops, ended).run();
}

}  // namespace tonvert
