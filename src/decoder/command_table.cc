#include "decoder/command_table.h"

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

  // What remains takes one operand byte: the controller it sets, whether only
  // "-d" writes it, and the commands with a form of their own.
  int controller = -1;
  bool gated = false;
  switch (command) {
    case 0xC0:
      controller = 10;
      break;
    case 0xC1:
      controller = 7;
      break;
    case 0xC2:
      controller = 39;
      break;
    case 0xC9:
      controller = 84;
      break;
    case 0xCA:
      controller = 1;
      break;
    case 0xCB:
      controller = 17;
      gated = true;
      break;
    case 0xCC:
      controller = 33;
      gated = true;
      break;
    case 0xCD:
      controller = 18;
      gated = true;
      break;
    case 0xCE:
      controller = 65;
      break;
    case 0xCF:
      controller = 5;
      break;
    case 0xD0:
      controller = 73;
      gated = true;
      break;
    case 0xD2:
      controller = 91;
      gated = true;
      break;
    case 0xD3:
      controller = 72;
      gated = true;
      break;
    case 0xD5:
      controller = 11;
      break;
    case 0xB0:
    case 0xC6:
    case 0xC7:
    case 0xC8:
    case 0xD6:
    case 0xD8:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xD1:
      gated = true;
      break;
    case 0xC3:
    case 0xC4:
    case 0xC5:
      break;
    default:
      return CommandResult::kNotCommand;
  }
  if (!input.readByte(operand)) return CommandResult::kTruncated;
  if (gated && !extra) return CommandResult::kDone;

  switch (command) {
    case 0xC3:
      writeNrpn(track, 2, 0, operand);
      break;
    case 0xD1:
      writeNrpn(track, 100, 1, operand);
      break;
    case 0xC4:
      writePitchBend(track, static_cast<int8_t>(operand));
      break;
    case 0xC5:
      writeBendRange(track, operand);
      break;
    default:
      if (controller >= 0) {
        writeControlChange(track, static_cast<uint8_t>(controller), operand);
      } else {  // the command carries its own number
        writeControlChange(track, 112, commandNumber);
        writeControlChange(track, 38, operand);
      }
  }
  return CommandResult::kDone;
}

}  // namespace tonvert
