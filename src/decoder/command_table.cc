#include "decoder/command_table.h"

#include <array>

#include "midi/event_writer.h"

namespace tonvert {
namespace {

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
                               const RunOptions& options) {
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
