#include "decoder/decoder.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/byte_cursor.h"
#include "decoder/command_table.h"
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

class Decoder {
 public:
  Decoder(ConverterState& state, std::span<const uint8_t> input, const RunOptions& options,
          Reporter& reporter)
      : state_(state),
        input_(input),
        options_(options),
        reporter_(reporter),
        base_(state.sequenceBase),
        byteLimit_(eventByteLimit(input.size())),
        commandsLeft_(static_cast<int64_t>(workLimit(input.size()))),
        loops_(input.size()) {}

  bool run() {
    reporter_.logf("  Begin decoding...\n");
    startTrack(state_.tracks[0], base_, reporter_);
    for (bool ran = true; ran;) {
      ran = false;
      for (TrackState& track : state_.tracks) {
        if (!track.active) continue;
        ran = true;
        ++turns_[track.index];
        loops_.clear();
        if (limitReached_) {
          endTrack(track, Ending::kWorkLimit, track.readOffset - base_);
        } else {
          const TurnEnd end = runCommands(track);
          endTrack(track, end.ending, end.offset);
        }
      }
    }
    return complete_;
  }

 private:
  enum class Ending { kEnd, kCutShort, kWorkLimit };
  struct TurnEnd {
    Ending ending;
    uint32_t offset;  // stream offset of the command where the track was cut short
  };

  // The command loop of one turn: one case per command. The commands left
  // and the event bytes left before the bound are the turn's own, handed
  // back by `finish` whichever way the turn ends.
  TurnEnd runCommands(TrackState& track) {
    ByteCursor in(input_, track.readOffset);
    int64_t commandsLeft = commandsLeft_;
    int64_t bytesLeft = static_cast<int64_t>(byteLimit_ - bytesBefore_);
    LabelWindow labels;
    const auto finish = [&](Ending ending, uint32_t offset) {
      commandsLeft_ = commandsLeft;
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
          openTrack(track, slot, base_ + operand);
          bytesLeft = static_cast<int64_t>(byteLimit_ - bytesBefore_);
          break;
        }
        case 0x89: {  // jump
          if (!in.readBigEndian(3, operand)) return finish(Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const bool forwards = target > static_cast<uint32_t>(in.position());
          const std::string_view direction = forwards ? "forwards" : "backwards";
          reporter_.logf("  Trk %02u: Jump (%s) to 0x%X\n", {track.index, direction, target});
          marker_.clear();
          appendMessage(marker_, "Jump (%s, %s)",
                        {direction, options_.ignoreJumps ? "ignored"
                                    : forwards           ? "taken"
                                                         : "Track End"});
          writeMarker(track, marker_);
          if (options_.ignoreJumps) break;
          if (!forwards) return finish(Ending::kEnd, offset);
          const bool isNew = track.returnOffset != 0 || loops_.land(target);
          if (!moveTo(track, target, track.returnOffset, isNew)) return finish(Ending::kEnd, 0);
          in.seek(target);
          break;
        }
        case 0x8A: {  // call
          if (!in.readBigEndian(3, operand)) return finish(Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const auto returnTo = static_cast<uint32_t>(in.position());
          reporter_.logf("  Trk %02u: Call to 0x%X\n", {track.index, target});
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
          reporter_.logf("  Trk %02u End at 0x%X.\n", {track.index, offset});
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
  // found, when the track goes on, else searched for.
  LabelWindow labelAt(TrackState& track, uint32_t offset) {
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
    const uint64_t end = next < labels.size() ? labels[next].key : uint64_t{1} << 32;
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
    reporter_.logLine(std::string_view(line, sizeof line - 1));
  }

  // Moves the running track unless the move repeats one of this turn (is not
  // `isNew`); then returns false, and the track is to be ended.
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
    // The running track's discarded bytes still count; a finished one's were counted at its end.
    if (&opened == &running) bytesBefore_ += running.eventBytes.size();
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
    bytesBefore_ += track.eventBytes.size();
  }

  ConverterState& state_;
  const std::span<const uint8_t> input_;
  const RunOptions& options_;
  Reporter& reporter_;
  const uint32_t base_;
  const uint64_t byteLimit_;
  int64_t commandsLeft_;      // below 0 once the work limit is passed
  uint64_t bytesBefore_ = 0;  // of finished turns and discarded buffers
  bool limitReached_ = false;
  bool complete_ = true;
  std::array<int, kTrackSlots> turns_{};
  LoopDetector loops_;
  size_t nextLabel_ = 0;  // the label after the last one found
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
  // The events that selected the bend range and the ticks not yet written
  // belonged to the discarded run.
  track.bendRangeSelected = false;
  track.pendingDelta = 0;
  reporter.logf("  Trk %02u started from 0x%X...\n", {track.index, offset});
}

bool decodeSequence(ConverterState& state, std::span<const uint8_t> input,
                    const RunOptions& options, Reporter& reporter) {
  return Decoder(state, input, options, reporter).run();
}

}  // namespace tonvert
