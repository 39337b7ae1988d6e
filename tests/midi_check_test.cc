// The strict MIDI checker is the fuzz target's judge: it must refuse every
// kind of malformed file and accept the well-formed ones.

#include "support/midi_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

// The defaults make a well-formed header, so a test spoils one field and leaves the rest valid.
// `length` changes only the number in the field: a caller who states 7 has to add the seventh byte
// itself.
Bytes header(uint16_t tracks, uint16_t format = 1, uint16_t division = 96, uint32_t length = 6) {
  return FileBuilder().tag("MThd").be32(length).be16(format).be16(tracks).be16(division).bytes();
}

// A track chunk whose length field says `body.size() + lengthError`.
Bytes chunk(const Bytes& body, int lengthError = 0) {
  // The sum is made in signed arithmetic because lengthError may be negative. With the four bytes
  // of kEnd and -1 the field says 3, while all four bytes are still written.
  const uint32_t length = static_cast<uint32_t>(static_cast<int>(body.size()) + lengthError);
  return FileBuilder().tag("MTrk").be32(length).raw(body).bytes();
}

// The array is taken by value, so the caller's bytes stay whole. It must not be empty.
Bytes withoutLastByte(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

Bytes withByte(Bytes bytes, size_t at, uint8_t value) {
  // at() throws for a position outside the file, so a wrong index in the table cannot write past
  // the bytes.
  bytes.at(at) = value;
  return bytes;
}

// A delta time of 0, then the meta event End of Track (FF 2F) with length 0.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// For bodies whose only fault, if any, lies before the end. Cases about a missing, early or
// misshapen End of Track call chunk() directly.
Bytes track(Bytes events) {
  events.insert(events.end(), kEnd.begin(), kEnd.end());
  return chunk(events);
}

struct MalformedCase {
  const char* name;
  Bytes file;
  const char* fault;  // a part of the message
};

// gtest finds this by argument-dependent lookup and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedMidiTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMidiTest, IsRefusedWithItsFault) {
  CheckedMidi file;
  const std::string fault = checkMidiFile(GetParam().file, file);
  // An accepted file gives an empty message, which contains none of the expected parts, so
  // acceptance fails here too. Matching the part also makes sure that the file was refused for the
  // intended fault and not for another one.
  EXPECT_NE(fault.find(GetParam().fault), std::string::npos) << "got: \"" << fault << "\"";
}

// Each file is meant to have one fault, with the rest kept valid so that no earlier check hides
// it. ChunkLengthShort states 3 for a body of 00 FF 2F 00, so the track ends before the length
// byte of its End of Track. RunningStatus has a valid note-on, then delta 0x10 and 0x3C, a data
// byte in the place of a status. The names become parts of the test names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMidiTest,
    ::testing::Values(
        MalformedCase{"Empty", {}, "shorter than a header"},
        MalformedCase{"HeaderCutOff", withoutLastByte(header(0)), "shorter than a header"},
        MalformedCase{"WrongHeaderTag", withByte(header(0), 3, 'D'), "no MThd"},
        MalformedCase{"HeaderLength7", concat({header(0, 1, 96, 7), {0}}), "header length"},
        MalformedCase{"Format0", concat({header(1, 0), track({})}), "format"},
        MalformedCase{"Division480", concat({header(1, 1, 480), track({})}), "division"},
        MalformedCase{"FewerChunksThanDeclared", concat({header(2), track({})}),
                      "fewer track chunks"},
        MalformedCase{"MoreChunksThanDeclared", concat({header(1), track({}), track({})}),
                      "more track chunks"},
        MalformedCase{"ChunkLengthPastEnd", concat({header(1), chunk(kEnd, 1)}),
                      "past the end of the file"},
        MalformedCase{"ChunkLengthShort", concat({header(1), chunk(kEnd, -1), {0}}),
                      "cut off by the end of the track"},
        MalformedCase{"TrailingBytes", concat({header(1), track({}), {0, 0, 0}}),
                      "chunk head cut off"},
        MalformedCase{"ChunkNotMTrk", concat({header(1), {'M', 'T', 'r', 'x', 0, 0, 0, 4}, kEnd}),
                      "not MTrk"},
        MalformedCase{"EmptyBody", concat({header(1), chunk({})}),
                      "does not end with End of Track"},
        MalformedCase{"NoEndOfTrack", concat({header(1), chunk({0x00, 0xC0, 0x05})}),
                      "does not end with End of Track"},
        MalformedCase{"EventAfterEndOfTrack",
                      concat({header(1), chunk(concat({kEnd, {0x00, 0xC0, 0x05}}))}),
                      "after End of Track"},
        MalformedCase{"NoteOnCutOff", concat({header(1), chunk({0x00, 0x90, 0x3C})}),
                      "channel event cut off"},
        MalformedCase{"DataByteWithBit7", concat({header(1), track({0x00, 0x90, 0x3C, 0x80})}),
                      "bit 7 set"},
        MalformedCase{"ProgramNumberWithBit7", concat({header(1), track({0x00, 0xC3, 0xFF})}),
                      "bit 7 set"},
        MalformedCase{"RunningStatus",
                      concat({header(1), track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00})}),
                      "where a status byte belongs"},
        MalformedCase{"FiveByteDelta",
                      concat({header(1), chunk({0x80, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00})}),
                      "longer than four bytes"},
        MalformedCase{"DeltaWithoutEvent", concat({header(1), chunk({0x00})}), "without an event"},
        MalformedCase{"DeltaQuantityCutOff", concat({header(1), chunk({0x81})}), "cut off"},
        MalformedCase{"EndOfTrackWithContents",
                      concat({header(1), chunk({0x00, 0xFF, 0x2F, 0x01, 0x00})}),
                      "End of Track with contents"},
        MalformedCase{"TempoOfTwoBytes",
                      concat({header(1), track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
                      "Set Tempo"},
        MalformedCase{"MetaPastTrackEnd", concat({header(1), chunk({0x00, 0xFF, 0x06, 0x05, 'a'})}),
                      "runs past the end of the track"},
        MalformedCase{"MetaLengthOfFiveBytes",
                      concat({header(1), track({0x00, 0xFF, 0x06, 0x80, 0x80, 0x80, 0x80, 0x00})}),
                      "longer than four bytes"},
        MalformedCase{"MetaTypeWithBit7", concat({header(1), track({0x00, 0xFF, 0x86, 0x00})}),
                      "meta type"},
        MalformedCase{"SystemRealTime", concat({header(1), track({0x00, 0xF8})}), "not allowed"},
        MalformedCase{"SongPosition", concat({header(1), track({0x00, 0xF2, 0x00, 0x00})}),
                      "not allowed"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(MidiCheckTest, AcceptsWellFormedFilesAndListsTheirEventsWithAbsoluteTicks) {
  CheckedMidi none;
  // A header that declares no tracks is a complete file by itself, and it leaves the list of
  // tracks empty.
  EXPECT_EQ(checkMidiFile(header(0), none), "");
  EXPECT_TRUE(none.tracks.empty());

  // Every kind of event, a four-byte delta time (0x0FFFFFFF) and a marker
  // of 130 bytes (a two-byte length), in two tracks.
  Bytes marker = {0x00, 0xFF, 0x06, 0x81, 0x02};
  // The count has to agree with the length bytes above: 0x81 0x02 is 1 * 128 + 2 = 130.
  marker.insert(marker.end(), 130, 'm');
  // Only two delta times in the first track are not 0: 0x60, which puts the note-off at tick 96,
  // and FF FF FF 7F before the SysEx event, the largest value four bytes can hold. track() adds
  // the End of Track to both.
  const Bytes file = concat(
      {header(2),
       track(concat(
           {{0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xA0, 0x3C, 0x10},
            {0x00, 0xB1, 0x07, 0x64, 0x00, 0xC2, 0x05, 0x00, 0xD3, 0x20, 0x00, 0xEF, 0x00, 0x40},
            {0xFF, 0xFF, 0xFF, 0x7F, 0xF0, 0x02, 0x43, 0xF7, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
             0x20},
            marker})),
       track({0x83, 0x60, 0xFF, 0x01, 0x00})});
  CheckedMidi checked;
  ASSERT_EQ(checkMidiFile(file, checked), "");
  // This has to stop the test when it fails, since the lines below index both tracks.
  ASSERT_EQ(checked.tracks.size(), 2u);

  const std::vector<CheckedEvent>& first = checked.tracks[0];
  std::vector<uint64_t> ticks;
  std::vector<uint8_t> statuses;
  for (const CheckedEvent& event : first) {
    ticks.push_back(event.tick);
    statuses.push_back(event.status);
  }
  // Delta times add up from the start of the track, so the SysEx event and the three after it lie
  // at 96 + 268435455 = 268435551.
  const uint64_t late = 96 + 0x0FFFFFFF;
  EXPECT_EQ(ticks, (std::vector<uint64_t>{0, 96, 96, 96, 96, 96, 96, late, late, late, late}));
  // All three meta events have the status 0xFF; the checks of metaType below tell tempo, marker
  // and End of Track apart.
  EXPECT_EQ(statuses, (Bytes{0x90, 0x80, 0xA0, 0xB1, 0xC2, 0xD3, 0xEF, 0xF0, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(first[3].data.begin(), first[3].data.end()), (Bytes{0x07, 0x64}));
  // The data of a SysEx event leaves out the length byte 0x02 but keeps the closing F7, which that
  // length counts.
  EXPECT_EQ(Bytes(first[7].data.begin(), first[7].data.end()), (Bytes{0x43, 0xF7}));
  EXPECT_EQ(first[8].metaType, 0x51);
  EXPECT_EQ(first[9].metaType, 0x06);
  EXPECT_EQ(first[9].data.size(), 130u);
  EXPECT_EQ(first[10].metaType, 0x2F);

  ASSERT_EQ(checked.tracks[1].size(), 2u);
  // 0x83 0x60 is 3 * 128 + 96 = 480. Ticks begin at 0 again in each track and do not continue from
  // the end of the first. The End of Track has delta 0 and so shares the tick of the empty text
  // event.
  EXPECT_EQ(checked.tracks[1][0].tick, 480u);
  EXPECT_EQ(checked.tracks[1][1].tick, 480u);
}

}  // namespace
}  // namespace tonvert::testing
