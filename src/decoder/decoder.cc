#include "decoder/decoder.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/byte_cursor.h"
#include "decoder/command_table.h"
#include "decoder/jump_counts.h"
#include "decoder/loop_detector.h"
#include "midi/event_writer.h"
#include "midi/note_timing.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

// The bytes a held note still owes: its release, with a delta of up to five bytes.
constexpr uint64_t kOwedPerNote = 8;

// Stream offsets known to hold no label: `size` of them from `from` on,
// wrapping modulo 2^32 as offsets do. Empty at first.
struct LabelWindow {
  uint32_t from = 0;
  uint64_t size = 0;
  bool holds(uint32_t offset) const { return static_cast<uint32_t>(offset - from) < size; }
};

// Takes every message and keeps none, unformatted: the second decoding of a
// turn has said all it says in the first.
class SilentReporter : public Reporter {
 public:
  SilentReporter() { limitLog(0); }
  void print(std::string_view) override {}
  void log(std::string_view) override {}
};

class Decoder {
 public:
  Decoder(ConverterState& state, std::span<const uint8_t> input, const Options& options,
          Reporter& reporter)
      : state_(state),
        input_(input),
        options_(options),
        reporter_(&reporter),
        base_(state.sequenceBase),
        laps_(options.ignoreJumps ? 1 : std::clamp(options.loops, 1, kMaxLoops)),
        byteLimit_(eventByteLimit(input.size(), laps_)),
        commandsLeft_(static_cast<int64_t>(workLimit(input.size(), laps_))),
        loops_(input.size()),
        arrivals_(input.size()) {}

  bool run() {
    reporter_->logf("  Begin decoding...\n");
    startTrack(state_.tracks[0], base_, *reporter_);
    for (bool ran = true; ran;) {
      ran = false;
      for (TrackState& track : state_.tracks) {
        if (!track.active) continue;
        ran = true;
        ++turns_[track.index];
        loops_.clear();
        arrivals_.clear();
        if (limitReached_) {
          endTrack(track, Ending::kWorkLimit, track.readOffset - base_);
        } else {
          const uint32_t start = track.readOffset;
          const TurnEnd end = runCommands(track);
          if (end.ending == Ending::kLoop && options_.loopMarkers) markLoop(track, start);
          endTrack(track, end.ending, end.offset);
        }
      }
    }
    return complete_;
  }

 private:
  enum class Ending { kEnd, kLoop, kCutShort, kWorkLimit };  // kLoop: at a backwards jump
  struct TurnEnd {
    Ending ending;
    uint32_t offset;  // stream offset of the command where the track was cut short
  };

  // Where the loop that ended a turn starts: the backwards jump's target (a
  // stream offset) and the return pending at the jump. `pending` while the
  // second decoding has not yet written loopStart.
  struct LoopStart {
    uint32_t at = 0;
    uint32_t returnOffset = 0;
    bool pending = false;
  };

  // For --loop-markers: decodes the turn that ended at a backwards jump once
  // more, now that the loop's start is known, writing loopStart where the
  // turn first reached it (at a command boundary, with the same return
  // pending; else at tick 0) and loopEnd at the jump. It follows the first
  // decoding command for command, which stayed inside the bounds: without
  // counting, messages or open-track effects on other slots.
  void markLoop(TrackState& track, uint32_t start) {
    SilentReporter silent;
    Reporter* const reporter = reporter_;
    reporter_ = &silent;
    replay_ = true;
    loops_.clear();
    arrivals_.clear();
    loopStart_.pending = true;
    startTrack(track, start, silent);
    runCommands(track);
    if (loopStart_.pending) writeMarkerAtStart(track, "loopStart");
    loopStart_.pending = false;
    replay_ = false;
    reporter_ = reporter;
  }

  // The command loop of one turn: one case per command. The commands left
  // and the event bytes left before the bound are the turn's own, handed
  // back by `finish` whichever way the turn ends; a second decoding
  // (markLoop) has no bound.
  TurnEnd runCommands(TrackState& track) {
    ByteCursor in(input_, track.readOffset);
    int64_t commandsLeft = replay_ ? INT64_MAX : commandsLeft_;
    int64_t bytesLeft = replay_ ? INT64_MAX : static_cast<int64_t>(byteLimit_ - bytesBefore_);
    LabelWindow labels;
    const auto finish = [&](Ending ending, uint32_t offset) {
      if (!replay_) commandsLeft_ = commandsLeft;
      return TurnEnd{ending, offset};
    };
    // A number longer than five bytes costs its extra bytes as commands, so
    // that re-reading a huge one stays inside the work limit.
    const auto chargeLongNumber = [&](uint64_t bytes) {
      if (bytes > 5) [[unlikely]] {
        commandsLeft -= static_cast<int64_t>(bytes - 5);
      }
    };
    for (;;) {
      const uint32_t offset = static_cast<uint32_t>(in.position()) - base_;
      const uint64_t owed = track.eventBytes.size() + kOwedPerNote * track.pendingReleases.size();
      if (--commandsLeft < 0 || static_cast<int64_t>(owed) > bytesLeft) {
        limitReached_ = true;
        return finish(Ending::kWorkLimit, offset);
      }
      if (!labels.holds(offset)) labels = labelAt(track, offset);

      uint8_t command = 0;
      if (!in.readByte(command)) return finish(Ending::kCutShort, offset);
      uint32_t operand = 0;
      uint64_t operandBytes = 0;
      if (command < 0x80) {  // a note
        uint8_t velocity = 0;
        if (!in.readByte(velocity) || !in.readVarLen(operand, operandBytes)) {
          return finish(Ending::kCutShort, offset);
        }
        chargeLongNumber(operandBytes);
        writeNoteOn(track, command, velocity, operand);
        continue;
      }
      if (command == 0x80) {  // a wait, nearly as common as notes: no jump table
        if (!in.readVarLen(operand, operandBytes)) return finish(Ending::kCutShort, offset);
        chargeLongNumber(operandBytes);
        advanceTime(track, operand);
        continue;
      }
      switch (command) {
        case 0x88: {  // open track
          uint8_t slot = 0;
          if (!in.readByte(slot) || !in.readBigEndian(3, operand)) {
            return finish(Ending::kCutShort, offset);
          }
          if (openTrack(track, slot, base_ + operand)) {
            arrivals_.clear();
            if (replay_) {
              // What was written before is gone, loopStart with it.
              loopStart_.pending = true;
              labels = {};
            } else {
              bytesLeft = static_cast<int64_t>(byteLimit_ - bytesBefore_);
            }
          }
          break;
        }
        case 0x89: {  // jump
          if (!in.readBigEndian(3, operand)) return finish(Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const bool forwards = target > static_cast<uint32_t>(in.position());
          const std::string_view direction = forwards ? "forwards" : "backwards";
          reporter_->logf("  Trk %02u: Jump (%s) to 0x%X\n", {track.index, direction, target});
          // A backwards jump ends its track on its laps_-th arrival.
          const bool ends = !forwards && !options_.ignoreJumps &&
                            (laps_ == 1 || arrivals_.arrive(base_ + offset) >= laps_);
          if (ends && replay_) writeMarker(track, "loopEnd");
          marker_.clear();
          appendMessage(marker_, "Jump (%s, %s)",
                        {direction, options_.ignoreJumps ? "ignored"
                                    : ends               ? "Track End"
                                                         : "taken"});
          writeMarker(track, marker_);
          if (options_.ignoreJumps) break;
          if (ends) {
            loopStart_.at = operand;
            loopStart_.returnOffset = track.returnOffset;
            return finish(Ending::kLoop, offset);
          }
          if (!forwards) {
            // The next lap: the loops inside this one play again, and it is
            // searched for endless loops afresh.
            arrivals_.reset(target, base_ + offset);
            loops_.clear();
            track.readOffset = target;
            in.seek(target);
            break;
          }
          const bool isNew = track.returnOffset != 0 || loops_.land(target);
          if (!moveTo(track, target, track.returnOffset, isNew)) return finish(Ending::kEnd, 0);
          in.seek(target);
          break;
        }
        case 0x8A: {  // call
          if (!in.readBigEndian(3, operand)) return finish(Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const auto returnTo = static_cast<uint32_t>(in.position());
          reporter_->logf("  Trk %02u: Call to 0x%X\n", {track.index, target});
          if (!moveTo(track, target, returnTo, loops_.call(returnTo))) {
            return finish(Ending::kEnd, 0);
          }
          in.seek(target);
          break;
        }
        case 0xFD: {  // return; outside a call it does nothing
          const uint32_t target = track.returnOffset;
          if (target == 0) break;
          if (!moveTo(track, target, 0, loops_.land(target))) return finish(Ending::kEnd, 0);
          in.seek(target);
          break;
        }
        case 0xFF:
          reporter_->logf("  Trk %02u End at 0x%X.\n", {track.index, offset});
          return finish(Ending::kEnd, offset);
        default: {
          // The table reads the operands through a copy: the loop's cursor
          // is its own.
          ByteCursor operands = in;
          const CommandResult result = translateCommand(track, command, operands, options_);
          in.seek(operands.position());
          if (result == CommandResult::kTruncated) return finish(Ending::kCutShort, offset);
          if (result == CommandResult::kNotCommand) logUnknownCommand(command);
        }
      }
    }
  }

  // The marker of the label at `offset`, if there is one, and the offsets
  // from there on that hold none: the next label is the one after the last
  // found, when the track goes on, else searched for. While loopStart is
  // pending, its offset is never inside the window: it is written here,
  // before the label's marker.
  LabelWindow labelAt(TrackState& track, uint32_t offset) {
    if (loopStart_.pending && offset == loopStart_.at &&
        track.returnOffset == loopStart_.returnOffset) {
      writeMarker(track, "loopStart");
      loopStart_.pending = false;
    }
    const LabelTable& labels = state_.labels;
    size_t next = nextLabel_ < labels.size() && labels[nextLabel_].key == offset
                      ? nextLabel_
                      : labels.firstFrom(offset);
    uint64_t from = offset;
    if (next < labels.size() && labels[next].key == offset) {
      writeMarker(track, labels.name(next, input_));
      ++next;
      ++from;
    }
    nextLabel_ = next;
    uint64_t end = next < labels.size() ? labels[next].key : uint64_t{1} << 32;
    if (loopStart_.pending) {
      if (loopStart_.at == offset) {
        from = std::max<uint64_t>(from, offset + uint64_t{1});
      } else if (loopStart_.at >= from && loopStart_.at < end) {
        end = loopStart_.at;
      }
    }
    return {static_cast<uint32_t>(from), end - from};
  }

  // "  WARNING: Unknown command %02X\n" put together by hand: hostile input
  // can make millions of them, and the formatter would cost more than all
  // the rest of their work.
  void logUnknownCommand(uint8_t command) {
    char line[] = "  WARNING: Unknown command XX\n";
    constexpr size_t kDigits = sizeof line - 4;
    line[kDigits] = "0123456789ABCDEF"[command >> 4];
    line[kDigits + 1] = "0123456789ABCDEF"[command & 0xF];
    reporter_->logLine(std::string_view(line, sizeof line - 1));
  }

  // Moves the running track unless the move repeats one of this turn (is not
  // `isNew`); then returns false, and the track is to be ended.
  bool moveTo(TrackState& track, uint32_t target, uint32_t returnOffset, bool isNew) {
    if (!isNew) {
      reporter_->logf("  Trk %02u: Endless loop at 0x%X, track ended\n", {track.index, target});
      return false;
    }
    track.readOffset = target;
    track.returnOffset = returnOffset;
    return true;
  }

  // Returns true when the running track opened its own slot: it restarts.
  bool openTrack(TrackState& running, uint8_t slot, uint32_t offset) {
    if (slot >= kTrackSlots) {
      reporter_->logf("  WARNING: Trk %02u: no track slot %u, open-track ignored\n",
                      {running.index, slot});
      return false;
    }
    if (turns_[slot] >= kMaxTurnsPerSlot) {
      reporter_->logf("  WARNING: Trk %02u: track %02u has run 16 times, open-track ignored\n",
                      {running.index, slot});
      return false;
    }
    TrackState& opened = state_.tracks[slot];
    const bool restarts = &opened == &running;
    if (replay_ && !restarts) return false;  // the first decoding opened it
    // The running track's discarded bytes still count (once); a finished
    // one's were counted at its end.
    if (restarts && !replay_) bytesBefore_ += running.eventBytes.size();
    startTrack(opened, offset, *reporter_);
    return restarts;
  }

  void endTrack(TrackState& track, Ending ending, uint32_t offset) {
    if (ending == Ending::kEnd || ending == Ending::kLoop) {
      reporter_->printf("  Track %02u OK\n", {track.index});
      reporter_->logf("  Trk %02u OK\n", {track.index});
    } else {
      reporter_->logf(ending == Ending::kWorkLimit
                          ? "  Trk %02u cut short at 0x%X: work limit reached\n"
                          : "  Trk %02u cut short at 0x%X\n",
                      {track.index, offset});
      reporter_->printf("  Track %02u cut short\n", {track.index});
      complete_ = false;
    }
    finishTrack(track);
    bytesBefore_ += track.eventBytes.size();
  }

  ConverterState& state_;
  const std::span<const uint8_t> input_;
  const Options& options_;
  Reporter* reporter_;  // silenced while markLoop decodes a turn again
  const uint32_t base_;
  const int laps_;  // how many times a loop plays: the options' loops
  const uint64_t byteLimit_;
  int64_t commandsLeft_;      // below 0 once the work limit is passed
  uint64_t bytesBefore_ = 0;  // of finished turns and discarded buffers
  bool limitReached_ = false;
  bool complete_ = true;
  std::array<int, kTrackSlots> turns_{};
  LoopDetector loops_;
  JumpCounts arrivals_;  // at the backwards jumps, when laps_ > 1
  bool replay_ = false;  // markLoop is decoding a turn again
  LoopStart loopStart_;
  size_t nextLabel_ = 0;  // the label after the last one found
  std::string marker_;
};

}  // namespace

void startTrack(TrackState& track, uint32_t offset, Reporter& reporter) {
  track.active = true;
  track.readOffset = offset;
  track.trackTime = 0;
  track.returnOffset = 0;
  track.pendingReleases.clear();
  track.eventBytes.clear();
  // The events that selected the bend range and the ticks not yet written
  // belonged to the discarded run.
  track.bendRangeSelected = false;
  track.pendingDelta = 0;
  reporter.logf("  Trk %02u started from 0x%X...\n", {track.index, offset});
}

bool decodeSequence(ConverterState& state, std::span<const uint8_t> input, const Options& options,
                    Reporter& reporter) {
  return Decoder(state, input, options, reporter).run();
}

}  // namespace tonvert
