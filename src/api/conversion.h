// The conversion of one input, the same for the program and the library:
// the size bound, the container, the "Writing to" line, the decoding, the
// MIDI file's pieces and running out of memory. Where the bytes come from and
// where the MIDI file goes is the caller's, through InputSource and Output;
// what the user and the log are told of each outcome is said here, once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/report.h"
#include "rseq/converter_state.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// What an input or output step came to. Each but kDone and kExistsKept fails
// the file; each but kDone has its lines.
enum class Outcome : uint8_t {
  kDone,
  kTerminal,  // standard output is a terminal
  kCannotOpenInput,
  kTooLarge,        // kMaxInputSize bytes or more
  kIsTheInput,      // the output would overwrite the input
  kWrittenEarlier,  // ... or an output of this run
  kExistsKept,      // the output exists and is kept
  kCannotOpen,
  kCannotWrite,
  kNotEnoughMemory,
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Reads the input whole: `bytes` then views it until the next read.
  virtual Outcome read(std::span<const uint8_t>& bytes) = 0;
  // Out of memory: what the source holds goes.
  virtual void release() {}
};

class Output {
 public:
  virtual ~Output() = default;
  // Before the input is read: an output that cannot be written at all.
  virtual Outcome refuse() { return Outcome::kDone; }
  // After the container is read, `midiPath` being the input's name with
  // ".mid": `shown`, for the log, is where the MIDI file goes, unless the
  // outcome ends the file there.
  virtual Outcome locate(std::string_view midiPath, std::string_view& shown) = 0;
  // After the "Writing to" line, before the decoding.
  virtual Outcome open() { return Outcome::kDone; }
  // The MIDI file, complete.
  virtual Outcome commit(std::span<const std::span<const uint8_t>> pieces) = 0;
  // Out of memory: what the output holds goes.
  virtual void release() {}
};

// Converts the input that `name` stands for from `input` into `output`.
// Returns false when it was not converted or only in part (an output kept
// because it exists is no failure). Out of memory, the file's memory is given
// back (`state` too) before its message, and the next file can be converted.
bool convertInput(InputSource& input, Output& output, std::string_view name, const Options& options,
                  ConverterState& state, Reporter& reporter);

}  // namespace tonvert
