// Writing commands of the stream: the inverse of readOperands. Which byte
// does what and the shape of its operands come from the command table
// (decoder/command_table.h) alone; numbers are written as ByteCursor reads
// them, by the MIDI writer's putVarLen (the same 7 bits a byte, most
// significant first).
#pragma once

#include <array>
#include <cstdint>

#include "decoder/command_table.h"
#include "midi/byte_buffer.h"
#include "midi/event_writer.h"

namespace tonvert {

// The first command byte of the table that takes `action` (with
// `controller` and `value` where the action has them); 0 for none.
constexpr uint8_t commandFor(Action action, uint8_t controller = 0, uint8_t value = 0) {
  for (int command = 0x80; command < 0x100; ++command) {
    const Command& c = kCommands[command];
    if (c.action != action) continue;
    const bool numbered = action == Action::kController || action == Action::kControllerLow7 ||
                          action == Action::kConstant || action == Action::kNrpn;
    if (numbered && c.controller != controller) continue;
    if ((action == Action::kConstant || action == Action::kNrpn) && c.value != value) continue;
    return static_cast<uint8_t>(command);
  }
  return 0;
}

// The command that writes controller `number` with its value, 0 for none.
inline constexpr std::array<uint8_t, 128> kControllerCommands = [] {
  std::array<uint8_t, 128> commands{};
  for (int number = 0; number < 128; ++number) {
    const auto n = static_cast<uint8_t>(number);
    commands[number] = commandFor(Action::kController, n);
    if (commands[number] == 0) commands[number] = commandFor(Action::kControllerLow7, n);
  }
  return commands;
}();

inline constexpr uint8_t kWaitCommand = commandFor(Action::kWait);
inline constexpr uint8_t kProgramCommand = commandFor(Action::kProgram);
inline constexpr uint8_t kPitchBendCommand = commandFor(Action::kPitchBend);
inline constexpr uint8_t kBendRangeCommand = commandFor(Action::kBendRange);
inline constexpr uint8_t kTempoCommand = commandFor(Action::kTempo);
inline constexpr uint8_t kOpenTrackCommand = commandFor(Action::kOpenTrack);
inline constexpr uint8_t kJumpCommand = commandFor(Action::kJump);
inline constexpr uint8_t kEndCommand = commandFor(Action::kEnd);
static_assert(kWaitCommand != 0 && kProgramCommand != 0 && kPitchBendCommand != 0 &&
              kBendRangeCommand != 0 && kTempoCommand != 0 && kOpenTrackCommand != 0 &&
              kJumpCommand != 0 && kEndCommand != 0);

// The most bytes one command takes: its byte, a byte and a number of five.
inline constexpr size_t kMostCommandBytes = 7;

// Appends `command`, of shape `kShape`, with `operands`; a number takes as
// few bytes as it can. A note's byte is the note itself.
template <Shape kShape>
inline void appendShaped(ByteBuffer& out, uint8_t command, const Operands& operands) {
  uint8_t* p = out.room(kMostCommandBytes);
  *p++ = command;
  const auto bigEndian = [&p](uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
      *p++ = static_cast<uint8_t>(value >> shift);
  };
  if constexpr (kShape == Shape::kNote) {
    *p++ = operands.byte;
    p += putVarLen(operands.value, p);
  } else if constexpr (kShape == Shape::kNumber) {
    p += putVarLen(operands.value, p);
  } else if constexpr (kShape == Shape::kByte || kShape == Shape::kProgram) {
    *p++ = operands.byte;  // a program below 0x80 takes one byte
  } else if constexpr (kShape == Shape::kWord) {
    bigEndian(operands.value, 2);
  } else if constexpr (kShape == Shape::kAddress) {
    bigEndian(operands.value, 3);
  } else if constexpr (kShape == Shape::kSlotAddress) {
    *p++ = operands.byte;
    bigEndian(operands.value, 3);
  }
  out.commitTo(p);
}

// Appends `command` with `operands`, laid out by the command's shape.
inline void appendCommand(ByteBuffer& out, uint8_t command, const Operands& operands) {
  switch (kCommands[command].shape) {
    case Shape::kNone:
      return appendShaped<Shape::kNone>(out, command, operands);
    case Shape::kNote:
      return appendShaped<Shape::kNote>(out, command, operands);
    case Shape::kNumber:
      return appendShaped<Shape::kNumber>(out, command, operands);
    case Shape::kByte:
      return appendShaped<Shape::kByte>(out, command, operands);
    case Shape::kProgram:
      return appendShaped<Shape::kProgram>(out, command, operands);
    case Shape::kWord:
      return appendShaped<Shape::kWord>(out, command, operands);
    case Shape::kAddress:
      return appendShaped<Shape::kAddress>(out, command, operands);
    case Shape::kSlotAddress:
      return appendShaped<Shape::kSlotAddress>(out, command, operands);
  }
}

// The same for a command known when compiling, or a note (every byte below
// 0x80 is one): no dispatch on the shape.
template <uint8_t kCommand>
inline void appendCommand(ByteBuffer& out, const Operands& operands) {
  appendShaped<kCommands[kCommand].shape>(out, kCommand, operands);
}
inline void appendNote(ByteBuffer& out, uint8_t note, const Operands& operands) {
  static_assert([] {
    for (int command = 0; command < 0x80; ++command) {
      if (kCommands[command].shape != Shape::kNote) return false;
    }
    return true;
  }());
  appendShaped<Shape::kNote>(out, note, operands);
}

}  // namespace tonvert
