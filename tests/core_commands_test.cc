// The command table, through the core entry: every command byte with its
// operands, with and without "-d", the bytes that are no command, and the
// channel of the events.

#include <gtest/gtest.h>

#include "support/conversion.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

using CommandTest = ::testing::Test;

// Events written at delta 0.
Bytes events(const std::vector<Bytes>& list) {
  // Each event gets its own zero delta, so {{0xB0, 0x07, 0x7F}} becomes 00 B0 07 7F. Callers
  // therefore pass events starting at the status byte; an event that needs ticks ahead of it has
  // to be spelled out by hand, as in CommandSequences.
  Bytes out;
  for (const Bytes& event : list) {
    out.push_back(0x00);
    out.insert(out.end(), event.begin(), event.end());
  }
  return out;
}

// The MIDI end-of-track meta event FF 2F 00 behind a zero delta. events() does not add it, so each
// expected track body must append it.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// An aggregate: the rows of kCommands fill it by position, so reordering or inserting a field
// means changing every row.
struct CommandCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  Bytes command;  // the command byte and its operands
  // Without deltas and for channel 0, since the stream runs in slot 0.
  std::vector<Bytes> written;
  bool onlyWithD;  // written only with "-d"; otherwise always
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTableTest : public ::testing::Test,
                         public ::testing::WithParamInterface<CommandCase> {};

// Each command is followed by a volume command and the end: a command that
// took too few or too many operand bytes would move both.
TEST_P(CommandTableTest, WritesItsEventsAndReadsItsOperands) {
  const CommandCase& c = GetParam();
  Bytes stream = c.command;
  // C1 7F must come out as B0 07 7F, and FF ends the track. With an operand left unread, that byte
  // would be run as a command; with one too many read, the C1 would be swallowed.
  stream.insert(stream.end(), {0xC1, 0x7F, 0xFF});
  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "-d" : "without -d");
    const CoreRun conversion =
        convertInProcess(buildRseq(stream), extra ? withExtraControllers() : Options{});
    EXPECT_TRUE(conversion.complete);
    // The offset logged for the end is that of the 0xFF, which stands behind the command and the
    // two volume bytes: for 81 05 it is 2 + 2 = 4. The start is logged as a file offset instead,
    // 0x1C being where the stream begins. Comparing the whole log also rules out warnings.
    EXPECT_EQ(decodingLog(conversion.log),
              format("  Trk 00 started from 0x1C...\n  Trk 00 End at 0x%zX.\n  Trk 00 OK\n",
                     c.command.size() + 2));
    // A command that writes nothing without "-d" must still read its operands, so only the
    // expected events change here, not the end offset or the volume event.
    const Bytes written = c.onlyWithD && !extra ? Bytes{} : events(c.written);
    EXPECT_EQ(conversion.midi,
              midiFileOf({concat({written, events({{0xB0, 0x07, 0x7F}}), kEndOfTrack})}));
  }
}

// The operand of 0x81 goes on while bit 7 is set, for at most three bytes, and the first byte's
// low seven bits give the program: 85 83 90 gives 5. The bend operand is signed and becomes 8192 +
// 64 * value, low seven bits first: -1 gives 8128, written 40 3F. Tempo is 60,000,000 divided by
// the operand, rounded down: 120 gives 500,000 (07 A1 20), 65535 gives 915 (00 03 93), and 0 gives
// the largest three-byte value. Rows using controller 0x70 send the command byte without bit 7: C6
// gives 46.
const CommandCase kCommands[] = {
    {"81_program", {0x81, 0x05}, {{0xC0, 0x05}}, false},
    {"81_two_operand_bytes", {0x81, 0x85, 0x03}, {{0xC0, 0x05}}, false},
    {"81_three_operand_bytes", {0x81, 0x85, 0x83, 0x90}, {{0xC0, 0x05}}, false},
    {"81_three_operand_bytes_high", {0x81, 0xFF, 0xFF, 0xFF}, {{0xC0, 0x7F}}, false},
    {"B0", {0xB0, 0x40}, {{0xB0, 0x70, 0x30}, {0xB0, 0x26, 0x40}}, true},
    {"C0_pan", {0xC0, 0x40}, {{0xB0, 0x0A, 0x40}}, false},
    {"C1_volume", {0xC1, 0x64}, {{0xB0, 0x07, 0x64}}, false},
    {"C2_volume_lsb", {0xC2, 0x11}, {{0xB0, 0x27, 0x11}}, false},
    {"C3_nrpn", {0xC3, 0x40}, {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x00}, {0xB0, 0x06, 0x40}}, false},
    {"C4_bend_centre", {0xC4, 0x00}, {{0xE0, 0x00, 0x40}}, false},
    {"C4_bend_1", {0xC4, 0x01}, {{0xE0, 0x40, 0x40}}, false},
    {"C4_bend_minus_1", {0xC4, 0xFF}, {{0xE0, 0x40, 0x3F}}, false},
    {"C4_bend_lowest", {0xC4, 0x80}, {{0xE0, 0x00, 0x00}}, false},
    {"C4_bend_highest", {0xC4, 0x7F}, {{0xE0, 0x40, 0x7F}}, false},
    {"C5_bend_range",
     {0xC5, 0x0C},
     {{0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}, {0xB0, 0x06, 0x0C}},
     false},
    {"C6", {0xC6, 0x22}, {{0xB0, 0x70, 0x46}, {0xB0, 0x26, 0x22}}, true},
    {"C7", {0xC7, 0x22}, {{0xB0, 0x70, 0x47}, {0xB0, 0x26, 0x22}}, true},
    {"C8", {0xC8, 0x22}, {{0xB0, 0x70, 0x48}, {0xB0, 0x26, 0x22}}, true},
    {"C9_portamento_control", {0xC9, 0x33}, {{0xB0, 0x54, 0x33}}, false},
    {"CA_modulation", {0xCA, 0x12}, {{0xB0, 0x01, 0x12}}, false},
    {"CB", {0xCB, 0x21}, {{0xB0, 0x11, 0x21}}, true},
    {"CC", {0xCC, 0x21}, {{0xB0, 0x21, 0x21}}, true},
    {"CD", {0xCD, 0x21}, {{0xB0, 0x12, 0x21}}, true},
    {"CE_portamento", {0xCE, 0x7F}, {{0xB0, 0x41, 0x7F}}, false},
    {"CF_portamento_time", {0xCF, 0x10}, {{0xB0, 0x05, 0x10}}, false},
    {"D0", {0xD0, 0x21}, {{0xB0, 0x49, 0x21}}, true},
    {"D1_nrpn", {0xD1, 0x40}, {{0xB0, 0x63, 0x64}, {0xB0, 0x62, 0x01}, {0xB0, 0x06, 0x40}}, true},
    {"D2", {0xD2, 0x21}, {{0xB0, 0x5B, 0x21}}, true},
    {"D3", {0xD3, 0x21}, {{0xB0, 0x48, 0x21}}, true},
    {"D4_no_operand", {0xD4}, {{0xB0, 0x6F, 0x00}}, false},
    {"D5_expression", {0xD5, 0x50}, {{0xB0, 0x0B, 0x50}}, false},
    {"D6", {0xD6, 0x21}, {{0xB0, 0x70, 0x56}, {0xB0, 0x26, 0x21}}, true},
    {"D8", {0xD8, 0x21}, {{0xB0, 0x70, 0x58}, {0xB0, 0x26, 0x21}}, true},
    {"D9", {0xD9, 0x21}, {{0xB0, 0x70, 0x59}, {0xB0, 0x26, 0x21}}, true},
    {"DA", {0xDA, 0x21}, {{0xB0, 0x70, 0x5A}, {0xB0, 0x26, 0x21}}, true},
    {"DB", {0xDB, 0x21}, {{0xB0, 0x70, 0x5B}, {0xB0, 0x26, 0x21}}, true},
    {"E0", {0xE0, 0x12, 0x34}, {{0xB0, 0x10, 0x34}}, true},
    {"E0_low_7_bits", {0xE0, 0x01, 0xFF}, {{0xB0, 0x10, 0x7F}}, true},
    {"E1_tempo_120", {0xE1, 0x00, 0x78}, {{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}, false},
    {"E1_tempo_65535", {0xE1, 0xFF, 0xFF}, {{0xFF, 0x51, 0x03, 0x00, 0x03, 0x93}}, false},
    {"E1_tempo_0", {0xE1, 0x00, 0x00}, {{0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}}, false},
    {"E3", {0xE3, 0x01, 0x02}, {{0xB0, 0x70, 0x63}}, true},
    {"FC_no_operand", {0xFC}, {{0xB0, 0x6F, 0x01}}, false},
    {"FE", {0xFE, 0x01, 0x02}, {{0xB0, 0x70, 0x7E}}, true},
    // Values above 127 are clamped: a data byte never has bit 7 set.
    {"C0_value_clamped", {0xC0, 0xFF}, {{0xB0, 0x0A, 0x7F}}, false},
    {"C3_value_clamped",
     {0xC3, 0x80},
     {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x00}, {0xB0, 0x06, 0x7F}},
     false},
};

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandTableTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           // The name ends the full test name, so a single row can be picked with
                           // a filter such as *C4_bend_1.
                           return info.param.name;
                         });

// Of the several events of one command only the first takes the pending
// ticks; the pitch-bend range is selected once until a parameter command
// (0xD1 only while it writes, with "-d") selects another.
TEST_F(CommandTest, CommandSequences) {
  // Controllers 101 and 100 set to 0 select the pitch-bend range as the parameter that the
  // following controller 6 sets.
  const Bytes select = events({{0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}});
  struct Case {
    std::string name;
    Bytes stream;
    // Expected track body without and with "-d", deltas included but without the end of track,
    // which the loop appends.
    Bytes plain;
    Bytes withD;
  };
  // In the first case 0xB0 writes nothing without "-d" and leaves its ticks pending, so 0x30 +
  // 0x20 = 0x50 reach the first event of 0xC3. With "-d" 0xB0 takes the 0x30 and 0xC3 only the
  // 0x20. In "D1 between" the second 0xC5 selects again only with "-d", because otherwise 0xD1 has
  // not changed the selection.
  const std::vector<Case> cases = {
      {"pending ticks",
       {0x80, 0x30, 0xB0, 0x40, 0x80, 0x20, 0xC3, 0x01},
       {0x50, 0xB0, 0x63, 0x02, 0x00, 0xB0, 0x62, 0x00, 0x00, 0xB0, 0x06, 0x01},
       {0x30, 0xB0, 0x70, 0x30, 0x00, 0xB0, 0x26, 0x40, 0x20, 0xB0,
        0x63, 0x02, 0x00, 0xB0, 0x62, 0x00, 0x00, 0xB0, 0x06, 0x01}},
      {"bend range twice",
       {0xC5, 0x0C, 0xC5, 0x02},
       concat({select, events({{0xB0, 0x06, 0x0C}, {0xB0, 0x06, 0x02}})}),
       concat({select, events({{0xB0, 0x06, 0x0C}, {0xB0, 0x06, 0x02}})})},
      {"C3 between",
       {0xC5, 0x0C, 0xC3, 0x40, 0xC5, 0x02},
       concat(
           {select,
            events(
                {{0xB0, 0x06, 0x0C}, {0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x00}, {0xB0, 0x06, 0x40}}),
            select, events({{0xB0, 0x06, 0x02}})}),
       concat(
           {select,
            events(
                {{0xB0, 0x06, 0x0C}, {0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x00}, {0xB0, 0x06, 0x40}}),
            select, events({{0xB0, 0x06, 0x02}})})},
      {"D1 between",
       {0xC5, 0x0C, 0xD1, 0x40, 0xC5, 0x02},
       concat({select, events({{0xB0, 0x06, 0x0C}, {0xB0, 0x06, 0x02}})}),
       concat(
           {select,
            events(
                {{0xB0, 0x06, 0x0C}, {0xB0, 0x63, 0x64}, {0xB0, 0x62, 0x01}, {0xB0, 0x06, 0x40}}),
            select, events({{0xB0, 0x06, 0x02}})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = c.stream;
    stream.push_back(0xFF);
    EXPECT_EQ(convertInProcess(buildRseq(stream)).midi,
              midiFileOf({concat({c.plain, kEndOfTrack})}));
    EXPECT_EQ(convertInProcess(buildRseq(stream), withExtraControllers()).midi,
              midiFileOf({concat({c.withD, kEndOfTrack})}));
  }
}

// Every byte that is no command is warned about and consumes only itself.
TEST_F(CommandTest, BytesThatAreNoCommand) {
  Bytes stream;
  // The ranges step around bytes that are commands, such as 0x88 to 0x8A, which would take the
  // bytes after them as operands and hide their warnings.
  for (int b = 0x82; b <= 0x87; ++b) stream.push_back(static_cast<uint8_t>(b));
  for (int b = 0x8B; b <= 0xAF; ++b) stream.push_back(static_cast<uint8_t>(b));
  for (int b = 0xB1; b <= 0xBF; ++b) stream.push_back(static_cast<uint8_t>(b));
  stream.push_back(0xD7);
  for (int b = 0xDC; b <= 0xDF; ++b) stream.push_back(static_cast<uint8_t>(b));
  stream.push_back(0xE2);
  for (int b = 0xE4; b <= 0xFB; ++b) stream.push_back(static_cast<uint8_t>(b));
  std::string expectedLog = "  Trk 00 started from 0x1C...\n";
  // One warning per byte, in stream order: a byte that consumed its neighbour would leave a line
  // out.
  for (const uint8_t b : stream) expectedLog += format("  WARNING: Unknown command %02X\n", b);
  // Built before the 0xFF is appended, so the size is still the offset at which the 0xFF will
  // stand: 88 bytes, logged as 0x58.
  expectedLog += format("  Trk 00 End at 0x%zX.\n  Trk 00 OK\n", stream.size());
  stream.push_back(0xFF);

  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "-d" : "without -d");
    const Options options = extra ? withExtraControllers() : Options();
    const CoreRun c = convertInProcess(buildRseq(stream), options);
    // Unknown bytes are only warned about: the conversion still counts as complete and the track
    // as OK.
    EXPECT_TRUE(c.complete);
    EXPECT_EQ(c.output, "  Track 00 OK\n");
    EXPECT_EQ(decodingLog(c.log), expectedLog);
    EXPECT_EQ(c.midi, midiFileOf({kEndOfTrack}));
  }
}

// The channel of every event is the slot of its track.
TEST_F(CommandTest, EventsOfSlot15) {
  StreamBuilder s;
  // Track 0 only opens slot 15 and ends, so its chunk holds nothing but the end of track.
  s.openTrack(15, "last").end();
  // The four events fall on tick 0 and the wait of 10 matches the note's length, so the release
  // comes out at delta 0x0A, ahead of the end of track. It is written as a note-on with velocity
  // 0, also on channel 15.
  s.here("last").note(60, 100, 10).program(5).raw({0xC4, 0x7F}).volume(1).wait(10).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  // Two chunks only: the slots between 0 and 15 never ran and get none. The low half of each
  // status byte is F, as in 9F, CF, EF and BF.
  EXPECT_EQ(c.midi, midiFileOf({kEndOfTrack, {0x00, 0x9F, 0x3C, 0x64, 0x00, 0xCF, 0x05, 0x00,
                                              0xEF, 0x40, 0x7F, 0x00, 0xBF, 0x07, 0x01, 0x0A,
                                              0x9F, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
}

}  // namespace
}  // namespace tonvert::testing
