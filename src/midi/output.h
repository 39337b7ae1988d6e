// Where the core puts a MIDI file: bytes at places in the file, then the
// whole file committed. How the file is made (a temporary renamed into
// place, standard output, memory) is the caller's.
#pragma once

#include <cstdint>
#include <span>

#include "common/events.h"

namespace tonvert {

class Output {
 public:
  virtual ~Output() = default;
  // Before the decoding: kDone, or why the output cannot be made.
  virtual Outcome open() { return Outcome::kDone; }
  // `pieces` one after another from byte `offset` of the file on; false (the
  // output then fails) when they cannot be written. A stream takes them only
  // in order, each where the last ended.
  virtual bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) = 0;
  // The file is complete, `size` bytes: kDone, kExistsKept or kCannotWrite.
  virtual Outcome commit(uint64_t size) = 0;
  virtual void release() {}  // out of memory: what it holds goes
};

}  // namespace tonvert
