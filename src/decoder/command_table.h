// What each command byte is: the shape of the operands that follow it, read
// here whatever the command does, the action it takes and its name in a
// listing. One table, indexed by the command byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/byte_cursor.h"

namespace tonvert {

enum class Shape : uint8_t {
  kNone,         // no operands
  kNote,         // the velocity byte, then a number: the note's length
  kNumber,       // a number (ByteCursor::readVarLen): the ticks of a wait
  kByte,         // one byte
  kWord,         // two bytes, big-endian
  kAddress,      // three bytes, big-endian: a stream offset
  kSlotAddress,  // the slot byte, then an address
  kProgram,      // one to three bytes, bit 7 of the first two asking for the next
};

// What the command does: execute() in decoder.cc has one case for each.
enum class Action : uint8_t {
  kUnknown,         // no command: nothing is read beyond its byte
  kNoteOn,          // the command byte is the note
  kWait,            // the number is the ticks
  kProgram,         // the first byte's low 7 bits
  kController,      // `controller` = the byte
  kControllerLow7,  // `controller` = the word's low 7 bits
  kOwnNumber,       // controller 112 = the command's low 7 bits, then 38 = the byte
  kOwnNumberOnly,   // controller 112 = the command's low 7 bits
  kNrpn,            // parameter `controller`/`value`, data entry = the byte
  kPitchBend,       // the byte is a signed bend
  kBendRange,       // the byte is the pitch-bend sensitivity
  kConstant,        // `controller` = `value`
  kTempo,           // the word, in quarter notes per minute
  kOpenTrack,
  kJump,
  kCall,
  kReturn,  // outside a call it does nothing
  kEnd,
};

struct alignas(16) Command {
  Shape shape = Shape::kNone;
  Action action = Action::kUnknown;
  uint8_t controller = 0;        // the controller or the NRPN parameter's MSB it writes
  uint8_t value = 0;             // kNrpn: the parameter's LSB; kConstant: the value
  bool gated = false;            // its operands are read, but it writes only with "-d"
  const char* name = "unknown";  // in a listing (tonvert::listing), by what it does
};

inline constexpr std::array<Command, 256> kCommands = [] {
  std::array<Command, 256> table{};
  for (int note = 0; note < 0x80; ++note)
    table[note] = {Shape::kNote, Action::kNoteOn, 0, 0, false, "note"};
  table[0x80] = {Shape::kNumber, Action::kWait, 0, 0, false, "wait"};
  table[0x81] = {Shape::kProgram, Action::kProgram, 0, 0, false, "program"};
  table[0x88] = {Shape::kSlotAddress, Action::kOpenTrack, 0, 0, false, "open_track"};
  table[0x89] = {Shape::kAddress, Action::kJump, 0, 0, false, "jump"};
  table[0x8A] = {Shape::kAddress, Action::kCall, 0, 0, false, "call"};
  const auto controller = [&table](uint8_t command, uint8_t number, const char* name,
                                   bool gated = false) {
    table[command] = {Shape::kByte, Action::kController, number, 0, gated, name};
  };
  controller(0xC0, 10, "pan");
  controller(0xC1, 7, "volume");
  controller(0xC2, 39, "volume_lsb");
  controller(0xC9, 84, "portamento_control");
  controller(0xCA, 1, "modulation");
  controller(0xCB, 17, "general_purpose_2", true);
  controller(0xCC, 33, "modulation_lsb", true);
  controller(0xCD, 18, "general_purpose_3", true);
  controller(0xCE, 65, "portamento");
  controller(0xCF, 5, "portamento_time");
  controller(0xD0, 73, "sound_controller_4", true);
  controller(0xD2, 91, "effects_depth", true);
  controller(0xD3, 72, "sound_controller_3", true);
  controller(0xD5, 11, "expression");
  table[0xC3] = {Shape::kByte, Action::kNrpn, 2, 0, false, "nrpn_2_0"};
  table[0xD1] = {Shape::kByte, Action::kNrpn, 100, 1, true, "nrpn_100_1"};
  table[0xC4] = {Shape::kByte, Action::kPitchBend, 0, 0, false, "pitch_bend"};
  table[0xC5] = {Shape::kByte, Action::kBendRange, 0, 0, false, "bend_range"};
  for (uint8_t command : {0xB0, 0xC6, 0xC7, 0xC8, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB}) {
    table[command] = {Shape::kByte, Action::kOwnNumber, 0, 0, true, "cc112_data"};
  }
  table[0xD4] = {Shape::kNone, Action::kConstant, 111, 0, false, "cc111_0"};
  table[0xFC] = {Shape::kNone, Action::kConstant, 111, 1, false, "cc111_1"};
  table[0xE0] = {Shape::kWord, Action::kControllerLow7, 16, 0, true, "general_purpose_1"};
  table[0xE1] = {Shape::kWord, Action::kTempo, 0, 0, false, "tempo"};
  table[0xE3] = table[0xFE] = {Shape::kWord, Action::kOwnNumberOnly, 0, 0, true, "cc112_word"};
  table[0xFD] = {Shape::kNone, Action::kReturn, 0, 0, false, "return"};
  table[0xFF] = {Shape::kNone, Action::kEnd, 0, 0, false, "end"};
  return table;
}();

// The operands of one command.
struct Operands {
  uint8_t byte = 0;          // the velocity, slot, program or one byte
  uint32_t value = 0;        // the number, word or address
  uint64_t numberBytes = 0;  // the bytes the number took
};

// Notes and waits, most commands of music, are told by the command byte
// itself, before the table is read: a branch on the byte just loaded, not
// on a second load that depends on it, takes 30% off a stream of waits.
constexpr bool isNote(uint8_t command) { return command < 0x80; }
constexpr bool isWait(uint8_t command) { return command == 0x80; }
static_assert([] {
  for (int command = 0; command < 256; ++command) {
    const Command& c = kCommands[command];
    const auto byte = static_cast<uint8_t>(command);
    if (isNote(byte) != (c.shape == Shape::kNote && c.action == Action::kNoteOn)) return false;
    if (isWait(byte) != (c.shape == Shape::kNumber && c.action == Action::kWait)) return false;
  }
  return true;
}());

// Reads the operands of `command` from `in` by its shape; false when one
// runs past the end of the input. Notes and waits come before the jump
// table: its indirect branch on every command costs a tenth of the time.
inline bool readOperands(uint8_t command, ByteCursor& in, Operands& operands) {
  if (isNote(command)) {
    return in.readByte(operands.byte) && in.readVarLen(operands.value, operands.numberBytes);
  }
  if (isWait(command)) return in.readVarLen(operands.value, operands.numberBytes);
  uint8_t next = 0;
  switch (kCommands[command].shape) {
    case Shape::kNone:
    case Shape::kNote:    // above
    case Shape::kNumber:  // above: the wait alone has this shape
      return true;
    case Shape::kByte:
      return in.readByte(operands.byte);
    case Shape::kWord:
      return in.readBigEndian(2, operands.value);
    case Shape::kAddress:
      return in.readBigEndian(3, operands.value);
    case Shape::kSlotAddress:
      return in.readByte(operands.byte) && in.readBigEndian(3, operands.value);
    case Shape::kProgram:
      return in.readByte(operands.byte) &&
             (!(operands.byte & 0x80) ||
              (in.readByte(next) && (!(next & 0x80) || in.readByte(next))));
  }
  return false;
}

}  // namespace tonvert
