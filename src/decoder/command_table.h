// Translation of the command bytes 0x80 to 0xFF that are neither notes nor
// control flow into MIDI events. Every operand is read (and must lie inside
// the input) before anything is written, whether or not the command writes.
#pragma once

#include <cstdint>

#include "common/byte_cursor.h"
#include "midi/track_state.h"
#include "tonvert/tonvert.h"

namespace tonvert {

enum class CommandResult {
  kDone,        // operands read, events written; the input stands after them
  kTruncated,   // an operand runs past the end of the input: nothing written
  kNotCommand,  // the byte is no command: nothing read beyond it
};

// `input` stands just after the command byte.
CommandResult translateCommand(TrackState& track, uint8_t command, ByteCursor& input,
                               const Options& options);

}  // namespace tonvert
