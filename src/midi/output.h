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
  // Where bytes can be put anywhere and read back (a regular file), a track
  // of this many bytes or more is put as it ends (MidiFileWriter); elsewhere
  // the file is put whole at the end.
  virtual uint64_t streamsFrom() const { return UINT64_MAX; }
  // Reads back `bytes` from byte `offset` on, where streamsFrom() allows it;
  // false (the output then fails) when they cannot be read.
  virtual bool get(uint64_t, std::span<uint8_t>) { return false; }
  // The file is complete, `size` bytes (cut there when more were put):
  // kDone, kExistsKept or kCannotWrite.
  virtual Outcome commit(uint64_t size) = 0;
  virtual void release() {}  // out of memory: what it holds goes
};

}  // namespace tonvert
