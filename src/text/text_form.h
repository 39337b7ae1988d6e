// What the listing writes and the assembler reads alike: label names as
// tokens, and the words that tell apart the command bytes that share a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/command_table.h"

namespace tonvert {

// How the first number of a command's words picks its byte among those of
// its name: notes and unknown bytes give the byte, the commands that write
// controller 112 their low 7 bits (the value they write).
enum class Selector : uint8_t { kNone, kByte, kLow7 };
constexpr Selector selectorOf(uint8_t command) {
  switch (kCommands[command].action) {
    case Action::kNoteOn:
    case Action::kUnknown:
      return Selector::kByte;
    case Action::kOwnNumber:
    case Action::kOwnNumberOnly:
      return Selector::kLow7;
    default:
      return Selector::kNone;
  }
}

// Appends a piece of a name as a token: a space, a byte that would end or
// bend a line (controls, U+0085, U+2028, U+2029), `;`, `"`, `\`, a byte of
// no valid UTF-8 and, at the name's start (`first`), a digit, `+` or `-`
// (which would read as a number) become \xHH. Pieces cut by forEachPiece
// give what the whole gives; the empty name is "".
void appendName(std::string& out, std::string_view piece, bool first);

// The bytes a token written by appendName stands for; none when a `\` is
// followed by no two hex digits.
std::optional<std::string> readName(std::string_view token);

// Offsets as the listing writes them: at least six upper-case hex digits.
void appendOffset(std::string& out, uint64_t offset);
void appendHex(std::string& out, uint64_t value, int digits);

}  // namespace tonvert
