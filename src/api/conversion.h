// The conversion of one input, for the program and the library alike: the
// size bound, the container, the "Writing to" line, the decoding, the MIDI
// file's pieces and running out of memory. The caller's InputSource and
// Output read the bytes and put the MIDI file where it goes; what the user
// and the log are told of each outcome is said here, once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/report.h"
#include "rseq/converter_state.h"
#include "rseq/facts.h"
#include "tonvert/tonvert.h"

namespace tonvert {

// What a step of the input or the output came to. All but kDone and
// kExistsKept fail the file; all but kDone have their lines.
enum class Outcome : uint8_t {
  kDone,
  kTerminal,  // standard output is a terminal
  kCannotOpenInput,
  kTooLarge,  // kMaxInputSize bytes or more
  kIsTheInput,
  kWrittenEarlier,  // the output is one this run wrote from another input
  kExistsKept,
  kCannotOpen,
  kCannotWrite,
  kNotEnoughMemory,
};

// The input, here bytes held in memory.
class InputSource {
 public:
  explicit InputSource(std::span<const uint8_t> bytes = {}) : bytes_(bytes) {}
  virtual ~InputSource() = default;
  // Reads the input whole: `bytes` then views it until the next read.
  virtual Outcome read(std::span<const uint8_t>& bytes) {
    bytes = bytes_;
    return Outcome::kDone;
  }
  virtual void release() {}  // out of memory: what it holds goes

 private:
  std::span<const uint8_t> bytes_;
};

class Output {
 public:
  virtual ~Output() = default;
  // Before the input is read: an output that cannot be written at all.
  virtual Outcome refuse() { return Outcome::kDone; }
  // Once the container is read (`midiPath`: the input's name with ".mid"):
  // `shown` is where the output goes, for the log.
  virtual Outcome locate(std::string_view midiPath, std::string_view& shown) = 0;
  virtual Outcome open() { return Outcome::kDone; }  // before the decoding
  virtual Outcome commit(std::span<const std::span<const uint8_t>> pieces) = 0;
  virtual void release() {}  // out of memory: what it holds goes
};

// Converts the input `name` stands for from `input` into `output`. False
// when it was not converted or only in part (an output kept because it
// exists is no failure). Out of memory, the file's memory, `state` too, is
// given back before its message, and the next file can be converted. With
// `facts`, the blocks and the tracks' facts are gathered there.
bool convertInput(InputSource& input, Output& output, std::string_view name, const Options& options,
                  ConverterState& state, Reporter& reporter, SequenceFacts* facts = nullptr);

}  // namespace tonvert
