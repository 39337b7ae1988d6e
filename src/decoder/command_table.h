// Translation of the command bytes 0x80 to 0xFF that are neither notes nor
// control flow into MIDI events. Every operand is read (and must lie inside
// the input) before anything is written, whether or not the command writes.
#pragma once

#include <array>
#include <cstdint>

#include "midi/track_state.h"
#include "rseq/byte_cursor.h"
#include "rseq/converter_state.h"

namespace tonvert {

enum class CommandResult {
  kDone,        // operands read, events written; the input stands after them
  kTruncated,   // an operand runs past the end of the input: nothing written
  kNotCommand,  // the byte is no command: nothing read beyond it
};

// The commands that take one operand byte. The command loop writes the
// common ones itself, as translateCommand would.
enum class Form : uint8_t {
  kNone,        // not such a command
  kController,  // the operand is the value of `controller`
  kOwnNumber,   // controller 112 = the command's low 7 bits, then 38 = operand
  kNrpn,        // parameter `controller`/`parameterLsb`, data entry = operand
  kPitchBend,   // the operand is a signed bend
  kBendRange,   // the operand is the pitch-bend sensitivity
};

struct OneByteCommand {
  Form form = Form::kNone;
  uint8_t controller = 0;
  bool gated = false;  // written only with "-d"
  uint8_t parameterLsb = 0;
};

// Indexed by the command's low 7 bits.
inline constexpr std::array<OneByteCommand, 128> kOneByteCommands = [] {
  std::array<OneByteCommand, 128> table{};
  auto set = [&table](uint8_t command, OneByteCommand entry) { table[command & 0x7F] = entry; };
  set(0xC0, {Form::kController, 10});  // pan
  set(0xC1, {Form::kController, 7});   // channel volume
  set(0xC2, {Form::kController, 39});  // channel volume LSB
  set(0xC3, {Form::kNrpn, 2, false, 0});
  set(0xC4, {Form::kPitchBend});
  set(0xC5, {Form::kBendRange});
  set(0xC9, {Form::kController, 84});        // portamento control
  set(0xCA, {Form::kController, 1});         // modulation wheel
  set(0xCB, {Form::kController, 17, true});  // general purpose 2
  set(0xCC, {Form::kController, 33, true});  // modulation wheel LSB
  set(0xCD, {Form::kController, 18, true});  // general purpose 3
  set(0xCE, {Form::kController, 65});        // portamento on/off
  set(0xCF, {Form::kController, 5});         // portamento time
  set(0xD0, {Form::kController, 73, true});  // sound controller 4
  set(0xD1, {Form::kNrpn, 100, true, 1});
  set(0xD2, {Form::kController, 91, true});  // effects 1 depth
  set(0xD3, {Form::kController, 72, true});  // sound controller 3
  set(0xD5, {Form::kController, 11});        // expression
  for (uint8_t command : {0xB0, 0xC6, 0xC7, 0xC8, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB}) {
    set(command, {Form::kOwnNumber, 0, true});
  }
  return table;
}();

// `input` stands just after the command byte.
CommandResult translateCommand(TrackState& track, uint8_t command, ByteCursor& input,
                               const RunOptions& options);

}  // namespace tonvert
