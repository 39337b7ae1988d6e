// The conversion of one input already read, for the program and the library
// alike: the size bound, the container, where the output goes, the
// "Writing to" line, the decoding and the MIDI file. The caller has worked
// out where the output goes (Placement) and gives an Output that the
// conversion fills and commits; what the user and the log are told of each
// outcome is an event (common/events.h) said here or by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "api/info.h"
#include "common/report.h"
#include "decoder/decoder.h"
#include "midi/output.h"
#include "rseq/labels.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// The most storage a buffer keeps from one file for the next: past it, each
// slot would keep the largest of its files, and a batch whose files fill
// different slots would need the sum of them.
inline constexpr size_t kKeptBytes = size_t{1} << 20;

// The buffers' storage, carried from file to file of a batch and nothing more.
struct Storage {
  std::unique_ptr<Tracks> tracks;  // made by the first decoding
  LabelTable labels;
  // What the last file grew past kKeptBytes goes, before the next is read, so
  // that a batch needs the memory of its largest file, not of its largest
  // ones together.
  void giveBackLarge() {
    if (tracks) {
      for (TrackState& track : *tracks) track.resetKeeping(kKeptBytes);
    }
    labels.clearKeeping(kKeptBytes);
  }
};

// Where the caller found the output to go: kDone, or the outcome that keeps
// it from being written there (said once the container is read); `shown` is
// the output's name in the log.
struct Placement {
  Outcome outcome = Outcome::kDone;
  std::string_view shown;
};

// The MIDI file in `midi`, or only measured with `midi` null.
class MemoryOutput : public Output {
 public:
  explicit MemoryOutput(std::vector<uint8_t>* midi = nullptr) : midi_(midi) {}
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override;
  Outcome commit(uint64_t size) override;
  void release() override;
  bool committed = false;

 private:
  std::vector<uint8_t>* midi_;
};

// The input path with its extension (from the last "." of the file name part
// on) replaced by ".mid", or ".mid" appended when the name has none.
std::string outputPathFor(std::string_view inputPath);

// Converts `input` into `output`. False when it was not converted or only in
// part (an output kept because it exists is no failure). With `info`, the
// file's facts are gathered there. Throws std::bad_alloc when memory runs out
// (protect below).
bool convertFile(std::span<const uint8_t> input, const Options& options, Placement placement,
                 Output& output, Reporter& reporter, Storage& storage,
                 InfoGatherer* info = nullptr);

// Runs `work`, which returns whether the file was converted; when memory runs
// out, `release` gives back what the file holds before its message, which
// needs some memory, and the next file can be converted.
template <typename Work, typename Release>
bool protect(Reporter& reporter, Work&& work, Release&& release) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  release();
  reporter.report(Event::kNotEnoughMemory);
  return false;
}

}  // namespace tonvert
