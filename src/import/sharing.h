// Commands that repeat, written once: a later run of commands equal to an
// earlier one becomes a call of the earlier, which a return after it ends
// (outside a call a return does nothing). A MIDI file spells out every
// passage its sequence called, and the tracks' starts must lie within the
// 16 MiB a three-byte address reaches, so a long song fits only with its
// passages shared again.
//
// The decoder plays a call as the commands it runs, so the music is the
// same: a shared run holds no label (its marker would be written at every
// call), no call (one return is pending at most) and no return inside;
// a label may stand at the call. Work is linear in the commands: runs are
// found from one window of four commands in 16, each compared at most 64
// commands back and 4,096 on. Memory: a byte a command beside the body's
// starts of its commands, and a table of at most 2 bytes a command.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/byte_buffer.h"

namespace tonvert {

// A track's body, its final command (end or jump) last.
struct SharedBody {
  ByteBuffer* bytes;
  Buffer<uint32_t>* starts;       // of its commands, taken
  std::vector<uint64_t*> places;  // offsets of command starts that move with the commands
  uint64_t* jumpAt = nullptr;     // the final jump's address, its command's start + 1
};

// A call written into `body` at `at` (its address's first byte) to the
// command at `target` of `targetBody`, both body offsets.
struct SharedCall {
  uint32_t body;
  uint32_t targetBody;
  uint64_t at;
  uint64_t target;
};

// Rewrites the bodies (in their stream order) with the calls; a target lies
// less than `reach` bytes into the stream when `head` bytes come first and
// each body, as it was, follows the last.
std::vector<SharedCall> shareRepeats(std::span<SharedBody> bodies, uint64_t head, uint64_t reach);

}  // namespace tonvert
