// --info, --json and --list, tonvert::info and tonvert::listing: the
// facts of assembled sequences against what their conversion writes (the
// MIDI file read back, its loop markers, a tempo map computed here), the
// listing's coverage of the stream, and the program's JSON lines against
// the library's struct.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/limits.h"
#include "e2e_fixture.h"
#include "support/conversion.h"
#include "support/rseq_builder.h"
#include "support/rseq_samples.h"
#include "tonvert/tonvert.h"

namespace tonvert::testing {
namespace {

using nlohmann::json;

// What one MIDI track of a case must show. The slot number serves twice, since the test expects
// the track's channel to equal it, and end is compared as the text that nameOf gives for how the
// track stopped.
struct TrackExpect {
  int slot;
  const char* end;
  uint64_t notes;
};

// One assembled file with the facts expected of it. The expected tracks stand in the order of the
// MIDI file's tracks, because the test matches both by index. An empty list marks a refused file,
// and the tests branch on that instead of on the status text.
struct InspectCase {
  std::string name;
  Bytes rseq;
  const char* status;
  std::vector<TrackExpect> tracks;
  // Null means that info must give no reason at all, not an empty one.
  const char* reason = nullptr;
};

Bytes straight() { return buildRseq(StreamBuilder().note(60, 100, 48).wait(96).end().build()); }

// The riff lies behind the end command, so the track gets there through the two calls. Each pass
// sounds one note, which makes the two notes the case expects; counting the silent ones too would
// give four.
Bytes withCalls() {
  return buildRseq(StreamBuilder()
                       .call("riff")
                       .call("riff")
                       .end()
                       .here("riff")
                       .note(62, 90, 24)
                       .wait(48)
                       .note(64, 0, 24)  // velocity 0: no note
                       .wait(48)
                       .ret()
                       .build());
}

// The label offset 5 is counted by hand: the note takes 3 bytes (30 64 60) and the wait 2 (80 60).
// A longer command before the loop would need a new number here. In ticks, the loop starts at 96
// and ends at 96 + 192 = 288.
Bytes looping() {
  return buildRseq(StreamBuilder()
                       .note(48, 100, 96)
                       .wait(96)
                       .here("loop")
                       .note(50, 100, 96)
                       .wait(192)
                       .jump("loop")
                       .build(),
                   {{0, "intro"}, {5, "loop"}});
}

// Tempo changes in two tracks: every track's tempo applies to all.
Bytes tempoChanges() {
  // Merged, the file runs at 120 up to tick 96, at 240 from there (set by the second track) and at
  // 60 from tick 192. The first track lasts 192 + 288 = 480 ticks, the second 96 + 480 = 576, so
  // the longer one is not the first.
  return buildRseq(StreamBuilder()
                       .openTrack(1, "second")
                       .tempo(120)
                       .wait(192)
                       .tempo(60)
                       .note(60, 100, 96)
                       .wait(288)
                       .end()
                       .here("second")
                       .wait(96)
                       .tempo(240)
                       .wait(480)
                       .end()
                       .build());
}

// A call to its own address lets no tick pass, so the track can stop only because the converter
// notices the endless loop. The file still counts as converted, not as cut short.
Bytes endless() { return buildRseq(StreamBuilder().here("a").call("a").build()); }

// The last byte starts a wait whose length is absent. The note before it fills offsets 0 to 2 and
// still counts, so the reason names offset 0x3.
Bytes cutShort() { return buildRseq(StreamBuilder().note(60, 100, 48).raw({0x80}).build(), {}); }

Bytes notUtf8Label() {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the A
  // would become part of the escape for FE.
  return buildRseq(StreamBuilder().wait(10).end().build(), {{0, std::string("\xff\xfe"
                                                                            "A\xc3")}});
}

// Bytes after the end that no command reaches, and a jump into a command.
Bytes unreached() {
  // The jump at offset 5 goes back to offset 1, where the bytes 64 30 80 30 read as a note that
  // swallows the wait. The 18 bytes after the end start at 0x0A and fill one listing row of 16 and
  // one of 2. With them the stream is 28 bytes, a multiple of four, so no padding follows.
  return buildRseq(StreamBuilder()
                       .note(60, 100, 48)
                       .wait(48)
                       .raw({0x89, 0x00, 0x00, 0x01})  // jump into the note's operands
                       .end()
                       .raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})
                       .build());
}

// Shared by the tests of the facts, the listing and the program's batch. A case without tracks
// must be refused with the bad chunk message, because the listing test expects just that text for
// it.
std::vector<InspectCase> cases() {
  return {
      {"straight", straight(), "converted", {{0, "end", 1}}},
      {"calls", withCalls(), "converted", {{0, "end", 2}}},
      {"loop", looping(), "converted", {{0, "loop", 2}}},
      {"tempo", tempoChanges(), "converted", {{0, "end", 1}, {1, "end", 0}}},
      {"endless", endless(), "converted", {{0, "endless loop", 0}}},
      {"cut short", cutShort(), "cut short", {{0, "cut short", 1}}, "Trk 00 cut short at 0x3"},
      {"refused", Bytes{'J', 'U', 'N', 'K'}, "refused", {}, "Invalid RSEQ file (bad RSEQ chunk)"},
      {"label", notUtf8Label(), "converted", {{0, "end", 0}}},
      {"unreached", unreached(), "converted", {{0, "loop", 1}}},
  };
}

// Seconds at `tick` by the file's merged tempo map, 96 ticks per quarter.
double secondsAt(const MidiFile& midi, uint64_t tick) {
  std::vector<std::pair<uint64_t, uint32_t>> tempos;
  for (const MidiTrack& track : midi.tracks) {
    for (const MidiEvent& event : track.events) {
      // Meta type 0x51 is a tempo change. Its message begins FF 51 03, so the value is the three
      // bytes from index 3, high byte first, in microseconds per quarter: 07 A1 20 is 500000.
      if (event.isMeta() && event.metaType() == 0x51) {
        tempos.push_back({event.tick, static_cast<uint32_t>(event.bytes[3] << 16 |
                                                            event.bytes[4] << 8 | event.bytes[5])});
      }
    }
  }
  // Stable, so that of several changes at one tick the one from the later track comes last and
  // wins: the stretch between them is zero ticks long and adds no time.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double seconds = 0;
  uint64_t at = 0;
  // The MIDI default of 120 quarters a minute, which holds until the first tempo change.
  uint32_t tempo = 500000;
  for (const auto& [changeTick, changeTempo] : tempos) {
    // A change at the asked tick or later has no effect on the time before it. Stopping at the
    // first one is right only because the list is sorted.
    if (changeTick >= tick) break;
    // The divisor is 96 ticks per quarter times 1000000 microseconds per second: 96 ticks at tempo
    // 500000 give 0.5 seconds.
    seconds += static_cast<double>(changeTick - at) * tempo / 96e6;
    at = changeTick;
    tempo = changeTempo;
  }
  return seconds + static_cast<double>(tick - at) * tempo / 96e6;
}

// The tick of the marker `text` in `track`, or -1.
int64_t markerTick(const MidiTrack& track, const std::string& text) {
  for (const MidiEvent& event : track.events) {
    if (!event.isMeta() || event.metaType() != 0x06) continue;
    const std::string bytes(event.bytes.begin(), event.bytes.end());
    // The event's bytes open with the meta head, so the text is compared with their end. A longer
    // marker ending in the same text would match as well. The size check comes first because the
    // subtraction would wrap around on a shorter event.
    if (bytes.size() >= text.size() && bytes.substr(bytes.size() - text.size()) == text) {
      return event.tick;
    }
  }
  return -1;
}

TEST(InspectTest, FactsAreThoseOfTheConversion) {
  for (const InspectCase& c : cases()) {
    SCOPED_TRACE(c.name);
    // The namespace is needed: the variable being declared is already in scope in its own
    // initializer and hides the function of the same name.
    const Info info = tonvert::info(c.rseq, "song.rseq");
    EXPECT_EQ(nameOf(info.status), c.status);
    EXPECT_EQ(info.size, c.rseq.size());
    EXPECT_EQ(info.reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    ASSERT_EQ(info.tracks.size(), c.tracks.size());
    const CoreRun run = convertInProcess(c.rseq);
    // A second conversion, used just for the ticks of its markers. The markers are events of their
    // own, so event counts and file size are compared with the run that has none.
    const CoreRun marked = convertInProcess(c.rseq, looped(1, true));
    if (c.tracks.empty()) {
      // A refused file has no value here, which is not the same as zero bytes or zero ticks.
      // Leaving the round now also keeps the checks below from indexing tracks that do not exist.
      EXPECT_FALSE(info.midiBytes);
      EXPECT_FALSE(info.ticks);
      continue;
    }
    EXPECT_EQ(info.midiBytes, run.midi.size());
    EXPECT_EQ(info.warnings, 0u);
    uint64_t longest = 0;
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const TrackInfo& track = info.tracks[i];
      const MidiTrack& midi = run.parsed.tracks[i];
      EXPECT_EQ(track.slot, c.tracks[i].slot);
      EXPECT_EQ(track.channel, c.tracks[i].slot);
      EXPECT_EQ(nameOf(track.end), c.tracks[i].end);
      EXPECT_EQ(track.notes, c.tracks[i].notes);
      EXPECT_EQ(track.events, midi.events.size());
      // A track's length is the tick of its last event, which can lie after the last note.
      EXPECT_EQ(track.ticks, midi.events.back().tick);
      EXPECT_NEAR(track.seconds, secondsAt(run.parsed, track.ticks), 1e-9);
      longest = std::max(longest, track.ticks);
      // The loop lies where --loop-markers marks it.
      const int64_t start = markerTick(marked.parsed.tracks[i], "loopStart");
      const int64_t end = markerTick(marked.parsed.tracks[i], "loopEnd");
      // The end marker decides whether a loop is expected. A missing one gives -1, which keeps it
      // apart from a marker at tick 0.
      ASSERT_EQ(track.loop.has_value(), end >= 0);
      if (!track.loop) continue;
      EXPECT_EQ(static_cast<int64_t>(track.loop->startTick), start);
      EXPECT_EQ(static_cast<int64_t>(track.loop->endTick), end);
      EXPECT_NEAR(track.loop->endSeconds, secondsAt(run.parsed, track.loop->endTick), 1e-9);
      // The file has one loop length, and every looping track is held against it. A case with two
      // loops of different lengths would therefore fail here.
      EXPECT_NEAR(*info.loopSeconds, track.loop->endSeconds - track.loop->startSeconds, 1e-9);
    }
    EXPECT_EQ(info.ticks, longest);
  }
}

TEST(InspectTest, SecondsFollowEveryTracksTempo) {
  const Info info = tonvert::info(tempoChanges(), "song.rseq");
  ASSERT_EQ(info.tracks.size(), 2u);
  // Track 0: 96 ticks at 120, 96 at 240 (track 1's), 288 at 60.
  EXPECT_EQ(info.tracks[0].ticks, 480u);
  // A quarter is 96 ticks: one quarter at 120 takes 0.5 seconds, one at 240 takes 0.25, and the
  // 288 ticks at 60 are three quarters of a second each.
  EXPECT_NEAR(info.tracks[0].seconds, 0.5 + 0.25 + 3.0, 1e-9);
  // Track 1: 96 at 120, 96 at 240, 384 at 60.
  EXPECT_NEAR(info.tracks[1].seconds, 0.5 + 0.25 + 4.0, 1e-9);
  EXPECT_EQ(info.ticks, 576u);
  EXPECT_FALSE(info.loopSeconds);
}

TEST(InspectTest, OptionsApplyAsToTheConversion) {
  // Two passes move the loop's end to 96 + 2 x 192 = 480 and sound the loop's note twice, which
  // gives three notes with the one before the loop.
  const Info twice = info(looping(), "song.rseq", looped(2));
  const Info once = info(looping(), "song.rseq");
  EXPECT_EQ(once.tracks[0].loop->startTick, 96u);
  EXPECT_EQ(once.tracks[0].loop->endTick, 288u);
  EXPECT_EQ(twice.tracks[0].loop->endTick, 480u);
  EXPECT_EQ(twice.tracks[0].notes, 3u);
  // With the jump passed over, the track runs into the padding byte at offset 0x0F. That byte
  // begins a command which the stream's end cuts off, so the track ends as cut short and has no
  // loop.
  const Info ignored = info(looping(), "song.rseq", jumpsIgnored());
  EXPECT_EQ(ignored.tracks[0].end, TrackEnd::kCutShort);
  EXPECT_FALSE(ignored.tracks[0].loop);
  // Warnings are the conversion's WARNING lines.
  const Bytes unknown =
      buildRseq(StreamBuilder().raw({0x85, 0x86}).openTrack(16, "x").here("x").end().build());
  EXPECT_EQ(info(unknown, "song.rseq").warnings, 3u);
  EXPECT_EQ(once.labels.size(), 2u);
  EXPECT_EQ(once.labels[1].name, "loop");
  EXPECT_EQ(once.labels[1].offset, 5u);
}

// Every byte of the stream once, in offset order, on lines a script can
// read: between `.stream` (which says where it starts in the file) and
// `.end_stream`, offset, bytes and words, labels, comments, and `.align 4`
// for the padding at its end.
void expectCovers(const std::string& text, size_t streamSize) {
  std::istringstream lines(text);
  // The stream offset the next byte line must carry. A gap, a repeated byte or a swapped line
  // makes the comparison below fail.
  size_t next = 0;
  bool inStream = false;
  uint64_t base = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".stream")) {
      inStream = true;
      base = std::stoul(line.substr(line.find("0x")), nullptr, 16);
      continue;
    }
    if (line == ".end_stream") inStream = false;
    if (!inStream) continue;
    if (line == ".align 4") {
      // The alignment counts from the start of the file, not of the stream. With the stream at 28
      // and 15 bytes seen, 43 rounds up to 44, which is stream offset 16.
      next = (base + next + 3) / 4 * 4 - base;
      continue;
    }
    // A byte line opens with six upper-case hex digits and two spaces. Inside the stream, what
    // looks different must be a comment or a label, so an unknown kind of line fails instead of
    // being passed over.
    if (line.size() < 8 || line.find_first_not_of("0123456789ABCDEF") != 6 || line[6] != ' ' ||
        line[7] != ' ') {
      EXPECT_TRUE(line.starts_with(";") || line.starts_with("label ")) << line;
      continue;
    }
    EXPECT_EQ(std::stoul(line.substr(0, 6), nullptr, 16), next) << line;
    // Single spaces part the bytes and a double space ends them, so n bytes take 3n - 1
    // characters. For 3C 64 30 the column runs from 8 to 16, and (16 - 8 + 1) / 3 is 3.
    const size_t bytesEnd = line.find("  ", 8);
    ASSERT_NE(bytesEnd, std::string::npos) << line;
    next += (bytesEnd - 8 + 1) / 3;
  }
  // Catches bytes left out at the end, and also a listing with no stream at all, for which the
  // loop above compares nothing.
  EXPECT_EQ(next, streamSize);
}

TEST(ListingTest, EveryByteOfTheStreamOnce) {
  for (const InspectCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string text = listing(c.rseq);
    if (c.tracks.empty()) {
      EXPECT_EQ(text, "; Invalid RSEQ file (bad RSEQ chunk)\n");
      continue;
    }
    // buildRseq pads the stream to four bytes inside the DATA block.
    const size_t stream = (c.rseq[20] << 24 | c.rseq[21] << 16 | c.rseq[22] << 8 | c.rseq[23]) - 12;
    // The size field at bytes 20 to 23 includes the 12 bytes of the block's own head. The expected
    // size thus comes from the file and not from what the listing says of itself.
    expectCovers(text, stream);
  }
}

TEST(ListingTest, ShowsCommandsLabelsAndData) {
  // The bytes from offset 1 can be read in two ways. The listing keeps the reading that started at
  // 0 and gives the second entry as a comment, because another line for it would list the same
  // bytes twice.
  EXPECT_EQ(listing(unreached()),
            ".rseq size=auto header=auto blocks=auto\n"
            ".block DATA size=auto offset=auto\n"
            ".stream  ; at file offset 0x00001C, 28 bytes\n"
            "000000  3C 64 30  note 60 vel 100 len 48\n"
            "; also entered at 0x000001\n"
            "000003  80 30  wait 48\n"
            "000005  89 00 00 01  jump 0x000001\n"
            "000009  FF  end\n"
            "00000A  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10  .byte\n"
            "00001A  11 12  .byte\n"
            ".end_stream\n");
  // Lengths are written seven bits to a byte, high part first, with the top bit set on all but the
  // last: 81 40 is 1 x 128 + 64 = 192.
  EXPECT_EQ(listing(looping()),
            ".rseq size=auto header=auto blocks=auto\n"
            ".block DATA size=auto offset=auto\n"
            ".stream  ; at file offset 0x00001C, 16 bytes\n"
            "label intro\n"
            "000000  30 64 60  note 48 vel 100 len 96\n"
            "000003  80 60  wait 96\n"
            "label loop\n"
            "000005  32 64 60  note 50 vel 100 len 96\n"
            "000008  80 81 40  wait 192\n"
            "00000B  89 00 00 05  jump 0x000005\n"
            "00000F  00  .byte\n"  // the padding, reached after the jump
            "; command cut short by the end of the stream\n"
            ".align 4\n"
            ".end_stream\n"
            ".block LABL size=auto count=auto\n"
            ".entry auto\n"
            ".entry auto\n"
            ".record auto intro\n"
            ".align 4\n"
            ".record auto loop\n"
            ".align 4\n");
  // A label inside a command (its record keeps the number), a target
  // outside the stream; the words that tell apart the bytes of one name.
  const Bytes hostile = buildRseq(StreamBuilder()
                                      .wait(300)
                                      .raw({0x8A, 0x00, 0x10, 0x00, 0xC7, 0x40, 0xFE, 0x01, 0x02,
                                            0x90, 0x81, 0x85, 0x83, 0x90, 0x81, 0x85, 0x03})
                                      .end()
                                      .build(),
                                  {{1, "mid"}, {7, "a; b"}});
  // Some operands are worked out from their bytes: C7 without its top bit is 0x47, and 01 02 is
  // 258. A program number of several bytes is shown as those bytes in hex. A semicolon or space in
  // a name is escaped, since a semicolon starts a comment and spaces part the words.
  EXPECT_EQ(listing(hostile),
            ".rseq size=auto header=auto blocks=auto\n"
            ".block DATA size=auto offset=auto\n"
            ".stream  ; at file offset 0x00001C, 24 bytes\n"
            "000000  80 82 2C  wait 300\n"
            "; label mid inside\n"
            "000003  8A 00 10 00  call 0x001000\n"
            "; target 0x001000 outside the stream\n"
            "label a\\x3B\\x20b\n"
            "000007  C7 40  cc112_data 0x47 64\n"
            "000009  FE 01 02  cc112_word 0x7E 258\n"
            "00000C  90  unknown 0x90\n"
            "00000D  81 85 83 90  program 0x858390\n"
            "000011  81 85 03  program 0x8503\n"
            "000014  FF  end\n"
            ".align 4\n"
            ".end_stream\n"
            ".block LABL size=auto count=auto\n"
            ".entry auto\n"
            ".entry auto\n"
            ".record 0x000001 mid\n"
            ".align 4\n"
            ".record auto a\\x3B\\x20b\n"
            ".align 4\n");
  // A command reached after the one it runs into was listed is data up to it.
  EXPECT_EQ(listing(buildRseq(
                StreamBuilder().raw({0x89, 0, 0, 6, 0xFF, 0x3C, 0x89, 0, 0, 5, 0xFF}).build())),
            ".rseq size=auto header=auto blocks=auto\n"
            ".block DATA size=auto offset=auto\n"
            ".stream  ; at file offset 0x00001C, 12 bytes\n"
            "000000  89 00 00 06  jump 0x000006\n"
            "000004  FF  end\n"
            "000005  3C  .byte\n"
            "; runs into 0x000006\n"
            "000006  89 00 00 05  jump 0x000005\n"
            "00000A  FF  end\n"
            ".align 4\n"
            ".end_stream\n");
  // A DATA block whose head lies in the LABL head before it (its tag is the
  // label count): its stream is listed all the same, where it lies.
  const Bytes overlapped = FileBuilder()
                               .header(2)
                               .tag("LABL")
                               .be32(8)
                               .tag("DATA")
                               .be32(16)
                               .be32(12)
                               .raw(Bytes{0x80, 0x01, 0xFF, 0x00})
                               .fileSizeField()
                               .bytes();
  // The LABL block claims 8 bytes, just its tag and size, so its count is read from the DATA tag
  // behind it: 0x44415441 is 1145132097. The .byte line then gives the remaining 8 bytes of the
  // DATA head, and the stream follows at 0x24.
  const std::string listed = listing(overlapped);
  EXPECT_EQ(listed,
            ".rseq size=auto header=auto blocks=auto\n"
            ".block LABL size=auto count=1145132097\n"
            ".block DATA at=0x000018 size=16  ; its head lies in the bytes above\n"
            ".byte 0x00 0x00 0x00 0x10 0x00 0x00 0x00 0x0C\n"
            ".stream  ; at file offset 0x000024, 4 bytes\n"
            "000000  80 01  wait 1\n"
            "000002  FF  end\n"
            ".align 4\n"
            ".end_stream\n");
  // The listing is also source text: assembled again, it must give the same file byte for byte,
  // even with overlapping blocks.
  EXPECT_EQ(assemble(listed, "t.txt").rseq, overlapped);
  const std::string named = listing(notUtf8Label());
  EXPECT_NE(named.find("label \\xFF\\xFEA\\xC3\n"), std::string::npos) << named;
  // A command cut short by the end of the stream is data, with a note.
  const std::string cut = listing(cutShort());
  EXPECT_NE(cut.find("000003  80  .byte\n; command cut short by the end of the stream\n"),
            std::string::npos)
      << cut;
}

// The samples of the robustness work, hostile ones included: the facts say
// what the conversion did, and the listing still covers the stream once.
// Labels whose names overlap, each running over the records after it to the
// end of the file: the facts and the listing show those whose output fits
// their allowance, in key order, say how many they leave out, and stay
// within 64 bytes per input byte and 1 MiB.
TEST(InspectTest, LabelsPastTheirAllowanceAreCountedNotShown) {
  constexpr uint32_t kRecords = 3000;
  FileBuilder table;
  table.be32(kRecords);
  // Offsets count from the start of the table: 4 bytes for the count, 4 for each of the 3000
  // offsets, then records of 8 bytes each.
  for (uint32_t i = 0; i < kRecords; ++i) table.be32(4 + 4 * kRecords + 8 * i);
  // A record is its key and a name length that covers all the records after it. The first name is
  // 8 x 2999 = 23992 bytes long and the last is empty. Together the names come to about 36 million
  // bytes, from a table of 36004.
  for (uint32_t i = 0; i < kRecords; ++i) table.be32(i).be32(8 * (kRecords - i - 1));
  const Bytes rseq = container({dataBlock(StreamBuilder().wait(1).end().build()),
                                block("LABL", 8 + table.size(), table.bytes())});
  const Info facts = info(rseq, "names.rseq");
  // Some labels must be left out and some shown, or the checks below would not reach the point
  // where the allowance runs out.
  ASSERT_GT(facts.labelsNotShown, 0u);
  ASSERT_GT(facts.labels.size(), 0u);
  EXPECT_EQ(facts.labels.size() + facts.labelsNotShown, kRecords);
  uint64_t cost = 0;
  for (size_t i = 0; i < facts.labels.size(); ++i) {
    // The labels shown are an unbroken run from key 0. Later names are shorter, but none may slip
    // in after one that was left out.
    EXPECT_EQ(facts.labels[i].offset, i);  // key order, from the first
    cost += labelOutputCost(facts.labels[i].name.size());
  }
  EXPECT_LE(cost, labelOutputLimit(rseq.size()));
  const std::string shown = std::to_string(facts.labelsNotShown) + " labels not shown\n";
  const uint64_t bound = 64 * rseq.size() + (1u << 20);
  const std::string jsonLine = infoJson(facts);
  EXPECT_EQ(json::parse(jsonLine)["labels_cut"], true);
  EXPECT_LE(jsonLine.size(), bound);
  const std::string text = infoText(facts);
  EXPECT_NE(text.find("\n  " + shown), std::string::npos);
  EXPECT_LE(text.size(), bound);
  const std::string listed = listing(rseq);
  EXPECT_TRUE(listed.ends_with("\n; " + shown)) << listed.substr(listed.size() - 100);
  EXPECT_LE(listed.size(), bound);
  // The counterpart: a file without labels must not report any as cut.
  EXPECT_EQ(json::parse(infoJson(info(straight(), "s.rseq")))["labels_cut"], false);
}

TEST(InspectTest, SamplesAndHostileFiles) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (SampleFile& sample : featureSamples()) files.emplace_back(sample.name, sample.rseq);
  // The seed goes into the name, and so into the trace, which tells which sequence failed.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    files.emplace_back("random " + std::to_string(seed), randomSequence(seed));
  }
  std::vector<ResourceBomb> bombs = resourceBombs();
  for (ResourceBomb& bomb : bombs) files.emplace_back(bomb.name, bomb.rseq);
  for (const auto& [name, rseq] : files) {
    SCOPED_TRACE(name);
    const Info info = tonvert::info(rseq, "song.rseq");
    const tonvert::Conversion conversion = tonvert::convert(rseq, "song.rseq");
    // Being refused is not among the accepted results, so every file in this list, hostile or not,
    // has to get through the conversion.
    EXPECT_EQ(info.status, conversion.complete ? Status::kConverted : Status::kCutShort);
    EXPECT_EQ(info.midiBytes, conversion.midi.size());
    EXPECT_EQ(info.tracks.size(), readMidiFile(conversion.midi).tracks.size());
    const std::string text = listing(rseq);
    const size_t stream = text.find("\n.stream  ");
    if (stream == std::string::npos) {  // an empty stream, or one that overlaps the blocks
      // Without a stream section no line may begin with an offset, which would start with 0 for
      // any stream below 1 MiB.
      EXPECT_EQ(text.find("\n0"), std::string::npos) << text.substr(0, 2000);
      continue;
    }
    // The size is taken from the stream line's own comment, the number after the comma in
    // "0x00001C, 28 bytes", so the listing is checked against its own claim.
    expectCovers(text, std::stoul(text.substr(text.find(", ", stream) + 2)));
  }
}

class InspectCliTest : public E2eTest {};

TEST_F(InspectCliTest, JsonLinesOfABatchAreTheLibrarysFacts) {
  std::vector<std::string> args = {"--json"};
  std::vector<Bytes> files;
  for (const InspectCase& c : cases()) {
    // Files are named by their index, so that line i of the output can be matched with file i.
    const std::string name = std::to_string(files.size()) + ".rseq";
    writeFile(name, c.rseq);
    files.push_back(c.rseq);
    args.push_back(name);
  }
  args.push_back("missing.rseq");
  const ProcessResult run = tonvert(args);
  // The batch holds a refused file and a missing one. Neither stops it: the status is 2, yet each
  // argument still gets its line.
  EXPECT_EQ(run.exitStatus, 2);
  std::istringstream lines(run.standardOutput);
  size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    SCOPED_TRACE(line);
    const json parsed = json::parse(line);  // throws when a line is no JSON
    // Equality is allowed for the missing file, which comes last. A surplus line stops the test
    // here, before it could index past the list.
    ASSERT_LE(i, files.size());
    const std::string name = i < files.size() ? std::to_string(i) + ".rseq" : "missing.rseq";
    EXPECT_EQ(parsed["file"], name);
    if (i == files.size()) {
      EXPECT_EQ(parsed["status"], "not opened");
      EXPECT_TRUE(parsed["size"].is_null());
      continue;
    }
    // Both sides are parsed first, so the order of keys and the spacing do not count.
    EXPECT_EQ(parsed, json::parse(infoJson(info(files[i], name))));
    for (const char* key :
         {"file", "file_hex", "size", "status", "reason", "blocks", "blocks_cut", "labels",
          "labels_cut", "tracks", "ticks", "seconds", "loop_seconds", "midi_bytes", "warnings"}) {
      // A key without a value is still present as null, and contains accepts that, so scripts find
      // the same keys for refused files too.
      EXPECT_TRUE(parsed.contains(key)) << key;
    }
  }
  EXPECT_EQ(i, files.size() + 1);
  EXPECT_FALSE(exists("tonvert.log.txt"));
  EXPECT_FALSE(exists("0.mid"));
  const json label = json::parse(infoJson(info(notUtf8Label(), "l.rseq")))["labels"][0];
  EXPECT_EQ(label["name_hex"], "fffe41c3");
  // Each of the four bytes FF FE 41 C3 comes out as the code point of the same number. The text
  // stays valid JSON, while the hex form keeps the exact bytes.
  EXPECT_EQ(label["name"],
            "\u00ff\u00fe"
            "A\u00c3");
  // A file name that is no UTF-8 reads like one in "file"; "file_hex" holds its bytes.
  const json named = json::parse(infoJson(info(straight(), "bad\xff\xfe.rseq")));
  EXPECT_EQ(named["file"], "bad\u00ff\u00fe.rseq");
  EXPECT_EQ(named["file_hex"], "626164fffe2e72736571");
}

TEST_F(InspectCliTest, ModesFollowTheCommandLineRules) {
  writeFile("song.rseq", looping());
  // A command line that must be turned down, with the exact message. Where two modes clash, the
  // message names them in the order they were given.
  struct Rule {
    std::vector<std::string> args;
    std::string standardError;
  };
  const std::string noMidi = "tonvert: --info, --json and --list write no MIDI file\n";
  for (const Rule& rule : std::vector<Rule>{
           {{"--json", "-o", "out", "song.rseq"}, noMidi},
           {{"--output", "x.mid", "--info", "song.rseq"}, noMidi},
           {{"-n", "--list", "song.rseq"}, noMidi},
           {{"--json", "--info", "song.rseq"}, "tonvert: --json and --info exclude each other\n"},
           {{"--list", "--json", "song.rseq"}, "tonvert: --list and --json exclude each other\n"},
       }) {
    const ProcessResult run = tonvert(rule.args, {}, rule.standardError);
    // Status 1 is for a wrong command line and 2 for a file that failed. The song itself is good,
    // so the arguments alone cause the failure, and nothing may have been printed by then.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
  }
  const ProcessResult info = tonvert({"--info", "--log", "mine.log", "song.rseq"});
  EXPECT_EQ(info.exitStatus, 0);
  // The 288 ticks are the 96 before the loop and one pass of 192.
  EXPECT_NE(info.standardOutput.find("track  0  channel  0  from 0x000000  288 ticks"),
            std::string::npos)
      << info.standardOutput;
  // These modes leave no log under the default name; here it goes to the file named with --log.
  EXPECT_FALSE(exists("tonvert.log.txt"));
  const Bytes logged = readFile("mine.log");
  EXPECT_NE(std::string(logged.begin(), logged.end()).find("song.rseq:\n  State reset"),
            std::string::npos);
  EXPECT_FALSE(exists("song.mid"));
  const ProcessResult list = tonvert({"--list", "song.rseq"});
  // The program puts the file's name before the library's text as a comment, so the output keeps
  // the form of a listing.
  EXPECT_EQ(list.standardOutput, "; file song.rseq\n" + tonvert::listing(looping()));
  writeFile("bad.rseq", Bytes{'J', 'U', 'N', 'K'});
  const ProcessResult refused = tonvert({"--info", "bad.rseq"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.standardOutput,
            "bad.rseq: 4 bytes, refused: Invalid RSEQ file (bad RSEQ chunk)\n");
}

}  // namespace
}  // namespace tonvert::testing
