#include "decoder/decoder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "decoder/command_table.h"
#include "midi/event_writer.h"
#include "midi/midi_file.h"
#include "midi/note_timing.h"
#include "rseq/byte_cursor.h"
#include "rseq/container.h"

namespace tonvert {
namespace {

// The moves a track has made in its current turn, each as the pair (target,
// return offset after the move). Control flow depends on nothing else, so a
// pair met twice means the track would go round forever.
class MoveSet {
 public:
  // Returns false when the pair was there already.
  bool insert(uint32_t target, uint32_t returnOffset) {
    const uint64_t key = (static_cast<uint64_t>(target) << 32 | returnOffset) + 1;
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
  void clear() {
    if (count_ == 0) return;
    if (count_ * 8 < slots_.size()) {
      resize(std::max<size_t>(64, slots_.size() / 4));
    } else {
      std::fill(slots_.begin(), slots_.end(), 0);
    }
    count_ = 0;
  }

 private:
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
    std::vector<uint64_t> old = std::move(slots_);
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
  // after an operand, inside a file shorter than 4 GiB.
  std::vector<uint64_t> slots_;
  int shift_ = 64;
  size_t count_ = 0;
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
        commandLimit_(workLimit(input.size())),
        byteLimit_(eventByteLimit(input.size())) {}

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

  // One turn of a slot: its command loop from readOffset to its end.
  void runTrack(int slot) {
    TrackState& track = state_.tracks[slot];
    ++turns_[slot];
    moves_.clear();
    countedBytes_ = track.eventBytes.size();
    ByteCursor in(input_, track.readOffset);
    // The first label at or after labelSearchFrom; the offsets between the
    // two have none, so stretches without labels cost one comparison.
    const Label* nextLabel = nullptr;
    uint32_t labelSearchFrom = 0;
    bool labelSearched = false;

    for (;;) {
      const uint64_t commandAt = in.position();
      const uint32_t offset = static_cast<uint32_t>(commandAt) - base_;
      if (limitReached_ || ++commands_ > commandLimit_ ||
          bytesAppended_ + (track.eventBytes.size() - countedBytes_) + releaseBytes(track) >
              byteLimit_) {
        limitReached_ = true;
        return endTrack(track, Ending::kWorkLimit, offset);
      }

      if (!labelSearched || offset < labelSearchFrom ||
          (nextLabel != nullptr && offset > nextLabel->key)) {
        // Passed forwards beyond nextLabel: the labels after it come next.
        nextLabel = labelSearched && offset > labelSearchFrom
                        ? state_.labels.firstFrom(offset, nextLabel + 1)
                        : state_.labels.firstFrom(offset);
        labelSearchFrom = offset;
        labelSearched = true;
      }
      if (nextLabel != nullptr && nextLabel->key == offset) writeMarker(track, nextLabel->name);

      uint8_t command = 0;
      if (!in.readByte(command)) return endTrack(track, Ending::kCutShort, offset);
      if (command < 0x80) {
        uint8_t velocity = 0;
        uint32_t length = 0;
        uint64_t lengthBytes = 0;
        if (!in.readByte(velocity) || !in.readVarLen(length, lengthBytes)) {
          return endTrack(track, Ending::kCutShort, offset);
        }
        chargeLongNumber(lengthBytes);
        writeNoteOn(track, command, velocity, length);
        continue;
      }

      uint32_t operand = 0;
      switch (command) {
        case 0x80: {
          uint64_t tickBytes = 0;
          if (!in.readVarLen(operand, tickBytes)) return endTrack(track, Ending::kCutShort, offset);
          chargeLongNumber(tickBytes);
          advanceTime(track, operand);
          break;
        }
        case 0x88: {
          uint8_t target = 0;
          if (!in.readByte(target) || !in.readBigEndian(3, operand)) {
            return endTrack(track, Ending::kCutShort, offset);
          }
          openTrack(track, target, base_ + operand);
          break;
        }
        case 0x89: {
          if (!in.readBigEndian(3, operand)) return endTrack(track, Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const bool forwards = target > static_cast<uint32_t>(in.position());
          const std::string_view direction = forwards ? "forwards" : "backwards";
          reporter_.logf("  Trk %02u: Jump (%s) to 0x%X\n", {track.index, direction, target});
          const std::string_view outcome =
              options_.ignoreJumps ? "ignored" : (forwards ? "taken" : "Track End");
          marker_.clear();
          appendMessage(marker_, "Jump (%s, %s)", {direction, outcome});
          writeMarker(track, marker_);
          if (options_.ignoreJumps) break;
          if (!forwards) return endTrack(track, Ending::kEnd, offset);
          if (!moveTo(track, in, target, track.returnOffset)) return;
          break;
        }
        case 0x8A: {
          if (!in.readBigEndian(3, operand)) return endTrack(track, Ending::kCutShort, offset);
          const uint32_t target = base_ + operand;
          const uint32_t returnTo = static_cast<uint32_t>(in.position());
          reporter_.logf("  Trk %02u: Call to 0x%X\n", {track.index, target});
          if (!moveTo(track, in, target, returnTo)) return;
          break;
        }
        case 0xFD:
          if (track.returnOffset != 0 && !moveTo(track, in, track.returnOffset, 0)) return;
          break;
        case 0xFF:
          reporter_.logf("  Trk %02u End at 0x%X.\n", {track.index, offset});
          return endTrack(track, Ending::kEnd, offset);
        default:
          switch (translateCommand(track, command, in, options_)) {
            case CommandResult::kDone:
              break;
            case CommandResult::kTruncated:
              return endTrack(track, Ending::kCutShort, offset);
            case CommandResult::kNotCommand:
              logUnknownCommand(command);
              break;
          }
      }
    }
  }

  // The releases of the notes a track holds are still to be written, by a
  // wait or at the track's end, however many there are: each counts as the
  // most one can take (a five-byte delta time and three bytes), so that they
  // too stay inside the event byte bound.
  static uint64_t releaseBytes(const TrackState& track) {
    const PendingReleases& held = track.pendingReleases;
    return 8 * (held.heldOverWait.size() + held.struckSinceWait.size());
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

  // A number longer than five bytes costs its extra bytes as commands, so
  // that re-reading a huge one stays inside the work limit.
  void chargeLongNumber(uint64_t bytes) {
    if (bytes > 5) commands_ += bytes - 5;
  }

  // Moves the running track unless the move repeats one of this turn; then
  // the track is ended instead and false returned.
  bool moveTo(TrackState& track, ByteCursor& in, uint32_t target, uint32_t returnOffset) {
    if (!moves_.insert(target, returnOffset)) {
      reporter_.logf("  Trk %02u: Endless loop at 0x%X, track ended\n", {track.index, target});
      endTrack(track, Ending::kEnd, 0);
      return false;
    }
    track.readOffset = target;
    track.returnOffset = returnOffset;
    in.seek(target);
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
  }

  ConverterState& state_;
  std::span<const uint8_t> input_;
  const RunOptions& options_;
  Reporter& reporter_;
  const uint32_t base_;
  const uint64_t commandLimit_;
  const uint64_t byteLimit_;
  uint64_t commands_ = 0;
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
  // The events that selected the bend range and the ticks not yet written
  // belonged to the discarded run.
  track.bendRangeSelected = false;
  track.pendingDelta = 0;
  reporter.logf("  Trk %02u started from 0x%X...\n", {track.index, offset});
}

bool decodeTracks(ConverterState& state, std::span<const uint8_t> input, const RunOptions& options,
                  Reporter& reporter) {
  return Decoder(state, input, options, reporter).run();
}

bool decodeSequence(ConverterState& state, std::span<const uint8_t> input,
                    const RunOptions& options, Reporter& reporter, std::vector<uint8_t>& midiFile) {
  const bool complete = decodeTracks(state, input, options, reporter);
  writeMidiFile(state.tracks, midiFile);
  return complete;
}

}  // namespace tonvert
