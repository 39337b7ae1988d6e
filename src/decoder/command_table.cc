#include "decoder/command_table.h"

#include <array>

#include "midi/event_writer.h"

namespace tonvert {
namespace {

// The commands that take one operand byte.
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
constexpr std::array<OneByteCommand, 128> kOneByteCommands = [] {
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

// Program change: one to three operand bytes, bit 7 of the first two asking
// for the next one. Only the first byte's low 7 bits are used.
CommandResult programChange(TrackState& track, ByteCursor& input) {
  uint8_t first = 0;
  uint8_t next = 0;
  if (!input.readByte(first)) return CommandResult::kTruncated;
  if ((first & 0x80) && (!input.readByte(next) || ((next & 0x80) && !input.readByte(next)))) {
    return CommandResult::kTruncated;
  }
  writeProgramChange(track, first & 0x7F);
  return CommandResult::kDone;
}

}  // namespace

CommandResult translateCommand(TrackState& track, uint8_t command, ByteCursor& input,
                               const Options& options) {
  const bool extra = options.extraControllers;
  const uint8_t commandNumber = command & 0x7F;
  uint8_t operand = 0;
  uint32_t word = 0;

  switch (command) {
    case 0x81:
      return programChange(track, input);
    case 0xD4:
      writeControlChange(track, 111, 0);
      return CommandResult::kDone;
    case 0xFC:
      writeControlChange(track, 111, 1);
      return CommandResult::kDone;
    case 0xE0:
    case 0xE1:
    case 0xE3:
    case 0xFE:
      if (!input.readBigEndian(2, word)) return CommandResult::kTruncated;
      if (command == 0xE1) {
        writeTempo(track, word);
      } else if (extra) {
        if (command == 0xE0) {
          writeControlChange(track, 16, word & 0x7F);
        } else {
          writeControlChange(track, 112, commandNumber);
        }
      }
      return CommandResult::kDone;
    default:
      break;
  }

  const OneByteCommand entry = kOneByteCommands[commandNumber];
  if (entry.form == Form::kNone) return CommandResult::kNotCommand;
  if (!input.readByte(operand)) return CommandResult::kTruncated;
  if (entry.gated && !extra) return CommandResult::kDone;
  switch (entry.form) {
    case Form::kController:
      writeControlChange(track, entry.controller, operand);
      break;
    case Form::kOwnNumber:
      writeControlChange(track, 112, commandNumber);
      writeControlChange(track, 38, operand);
      break;
    case Form::kNrpn:
      writeNrpn(track, entry.controller, entry.parameterLsb, operand);
      break;
    case Form::kPitchBend:
      writePitchBend(track, static_cast<int8_t>(operand));
      break;
    case Form::kBendRange:
      writeBendRange(track, operand);
      break;
    case Form::kNone:
      break;
  }
  return CommandResult::kDone;
}

}  // namespace tonvert
