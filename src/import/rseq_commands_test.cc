/*
 * Round-trips command writing: for each byte value whose table action is known, edge operands for
 * its shape are appended to a fresh buffer, then decoded through ByteCursor and readOperands. The
 * table entry's shape picks both the cases and the comparisons.
 */
#include "import/rseq_commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonvert {
namespace {

// Every command the table knows, written with operands at the edges of its
// shape, reads back with the decoder's reader to the same operands, using
// every byte written.
TEST(RseqCommandsTest, EveryCommandReadsBackAsWritten) {
  // Both sides of the points where a 7-bit number grows: 127 takes one byte, 128 and 16383 two,
  // 16384 three, 0x0FFFFFFF four, and the last two values five.
  const std::vector<uint32_t> numbers = {0,     1,          127,        128,       16383,
                                         16384, 0x0FFFFFFF, 0x10000000, 0xFFFFFFFF};
  int checked = 0;
  for (int command = 0; command < 256; ++command) {
    const Command& c = kCommands[command];
    if (c.action == Action::kUnknown) continue;
    std::vector<Operands> cases;
    switch (c.shape) {
      case Shape::kNone:
        cases = {{}};
        break;
      case Shape::kNote:
        for (uint8_t velocity : {0, 1, 127}) {
          for (uint32_t length : numbers) cases.push_back({velocity, length});
        }
        break;
      case Shape::kNumber:
        for (uint32_t ticks : numbers) cases.push_back({0, ticks});
        break;
      case Shape::kByte:
        for (uint8_t byte : {0x00, 0x01, 0x7F, 0x80, 0xFF}) cases.push_back({byte, 0});
        break;
      case Shape::kProgram:  // the importer writes programs below 0x80
        for (uint8_t program : {0x00, 0x01, 0x7F}) cases.push_back({program, 0});
        break;
      case Shape::kWord:
        // Words are fixed big-endian, not 7-bit groups: 0x0080 is written 00 80, where a number
        // would be 81 00.
        for (uint32_t word : {0x0000, 0x007F, 0x0080, 0xFFFF}) cases.push_back({0, word});
        break;
      case Shape::kAddress:
        // 0xFFFFFF is the most three bytes hold; higher bits would be dropped.
        for (uint32_t address : {0x000000, 0x0000FF, 0xFFFFFF}) cases.push_back({0, address});
        break;
      case Shape::kSlotAddress:
        for (uint8_t slot : {0, 15}) {
          for (uint32_t address : {0x000000, 0xFFFFFF}) cases.push_back({slot, address});
        }
        break;
    }
    for (const Operands& written : cases) {
      ByteBuffer out;
      appendCommand(out, static_cast<uint8_t>(command), written);
      ByteCursor in(out);
      uint8_t read = 0;
      Operands back;
      ASSERT_TRUE(in.readByte(read));
      ASSERT_EQ(read, command);
      ASSERT_TRUE(readOperands(read, in, back)) << command;
      // Catches operands that decode correctly but leave written bytes unread, which would be
      // taken for the next command.
      EXPECT_EQ(in.position(), out.size()) << command;
      const bool hasByte = c.shape == Shape::kNote || c.shape == Shape::kByte ||
                           c.shape == Shape::kProgram || c.shape == Shape::kSlotAddress;
      if (hasByte) {
        EXPECT_EQ(back.byte, written.byte) << command;
      }
      EXPECT_EQ(back.value, written.value) << command;
      ++checked;
    }
  }
  // Keeps the test from passing with few cases run; one note byte alone gives 3 × 9 = 27.
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace tonvert
