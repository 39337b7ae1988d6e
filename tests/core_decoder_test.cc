// Decoding the command stream, through the core entry: passes over the
// slots, open track, jumps, calls, returns, labels, notes, the end of the
// input and the bounds that make every input terminate. The command stream
// starts at file offset 0x1C, so log lines with file offsets show stream
// offsets plus 0x1C.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/conversion.h"
#include "support/rseq_builder.h"

namespace tonvert::testing {
namespace {

using DecoderTest = ::testing::Test;

Bytes cc(uint8_t channel, uint8_t controller, uint8_t value, uint8_t delta = 0) {
  return {delta, static_cast<uint8_t>(0xB0 | channel), controller, value};
}
Bytes volume(uint8_t value, uint8_t channel = 0) { return cc(channel, 0x07, value); }
Bytes marker(const std::string& text, uint8_t delta = 0) {
  Bytes event(4 + text.size());
  event[0] = delta;
  event[1] = 0xFF;
  event[2] = 0x06;
  event[3] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), event.begin() + 4);
  return event;
}
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
Bytes body(const std::vector<Bytes>& events) {
  Bytes out = concat(events);
  out.insert(out.end(), kEndOfTrack.begin(), kEndOfTrack.end());
  return out;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DecoderTest, PassesRunTheSlotsInOrder) {
  // Track 0 opens 5, 7 and 1: all run after it in this pass. Track 5 opens 2
  // and track 7 opens 6: both lower, so they run in the next pass.
  StreamBuilder s;
  s.openTrack(5, "t5").openTrack(7, "t7").openTrack(1, "t1").volume(0).end();
  s.here("t1").volume(1).end();
  s.here("t5").openTrack(2, "t2").volume(5).end();
  s.here("t7").openTrack(6, "t6").volume(7).end();
  s.here("t2").volume(2).end();
  s.here("t6").volume(6).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));

  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.output,
            "  Track 00 OK\n  Track 01 OK\n  Track 05 OK\n  Track 07 OK\n"
            "  Track 02 OK\n  Track 06 OK\n");
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  Trk 05 started from 0x31...\n"
            "  Trk 07 started from 0x39...\n"
            "  Trk 01 started from 0x2E...\n"
            "  Trk 00 End at 0x11.\n"
            "  Trk 00 OK\n"
            "  Trk 01 End at 0x14.\n"
            "  Trk 01 OK\n"
            "  Trk 02 started from 0x41...\n"
            "  Trk 05 End at 0x1C.\n"
            "  Trk 05 OK\n"
            "  Trk 06 started from 0x44...\n"
            "  Trk 07 End at 0x24.\n"
            "  Trk 07 OK\n"
            "  Trk 02 End at 0x27.\n"
            "  Trk 02 OK\n"
            "  Trk 06 End at 0x2A.\n"
            "  Trk 06 OK\n");
  // One chunk per slot that ran, in slot order, each on its own channel.
  EXPECT_EQ(c.midi, midiFileOf({body({volume(0, 0)}), body({volume(1, 1)}), body({volume(2, 2)}),
                                body({volume(5, 5)}), body({volume(6, 6)}), body({volume(7, 7)})}));
}

TEST_F(DecoderTest, SlotOpenedTwiceBeforeItsTurnStartsAtTheSecondOffset) {
  StreamBuilder s;
  s.openTrack(1, "a").openTrack(1, "b").end();
  s.here("a").volume(1).end();
  s.here("b").volume(2).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  Trk 01 started from 0x27...\n"
            "  Trk 01 started from 0x2A...\n"
            "  Trk 00 End at 0xA.\n"
            "  Trk 00 OK\n"
            "  Trk 01 End at 0x10.\n"
            "  Trk 01 OK\n");
  EXPECT_EQ(c.midi, midiFileOf({body({}), body({volume(2, 1)})}));
}

// A finished slot opened again runs again; only its second run reaches the
// output, and that run selects the bend-range parameter afresh.
TEST_F(DecoderTest, ReopenedSlotKeepsOnlyItsLastRun) {
  StreamBuilder s;
  s.openTrack(1, "first").openTrack(2, "reopen").end();
  s.here("first").raw({0xC5, 0x0C}).note(60, 100, 1000).volume(1).end();
  s.here("reopen").openTrack(1, "second").end();
  s.here("second").raw({0xC5, 0x02}).volume(2).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 OK\n  Track 01 OK\n  Track 02 OK\n  Track 01 OK\n");
  EXPECT_EQ(c.midi,
            midiFileOf({body({}), body({cc(1, 101, 0), cc(1, 100, 0), cc(1, 6, 2), volume(2, 1)}),
                        body({})}));
}

// A track that opens its own slot starts afresh where it stands: events,
// held notes, pending ticks, bend-range selection and pending return are
// gone, and it goes on after the open-track command without running again.
TEST_F(DecoderTest, TrackThatOpensItsOwnSlot) {
  StreamBuilder s;
  s.raw({0xC5, 0x0C}).note(60, 100, 500).wait(30).call("sub").end();
  s.here("sub").openTrack(0, "elsewhere").volume(0x20).raw({0xC5, 0x02}).ret().volume(0x21).end();
  s.here("elsewhere").volume(0x7F).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 OK\n");
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  Trk 00: Call to 0x29\n"
            "  Trk 00 started from 0x36...\n"
            "  Trk 00 End at 0x19.\n"
            "  Trk 00 OK\n");
  EXPECT_EQ(
      c.midi,
      midiFileOf({body({volume(0x20), cc(0, 101, 0), cc(0, 100, 0), cc(0, 6, 2), volume(0x21)})}));
}

TEST_F(DecoderTest, Jumps) {
  StreamBuilder forwards;  // the wait shows that the marker takes the pending ticks
  forwards.wait(0x32).jump("f").volume(1).here("f").volume(2).end();
  StreamBuilder backwards;
  backwards.here("b").volume(1).jump("b").volume(2).end();
  StreamBuilder rightAfter;  // a target just after the operand counts as backwards
  rightAfter.jump("n").here("n").volume(2).end();

  struct Case {
    std::string name;
    StreamBuilder stream;
    bool ignoreJumps;
    std::string log;
    Bytes track;
  };
  const std::vector<Case> cases = {
      {"forwards", forwards, false,
       "  Trk 00: Jump (forwards) to 0x24\n  Trk 00 End at 0xA.\n  Trk 00 OK\n",
       body({marker("Jump (forwards, taken)", 0x32), volume(2)})},
      {"forwards, -i", forwards, true,
       "  Trk 00: Jump (forwards) to 0x24\n  Trk 00 End at 0xA.\n  Trk 00 OK\n",
       body({marker("Jump (forwards, ignored)", 0x32), volume(1), volume(2)})},
      {"backwards", backwards, false, "  Trk 00: Jump (backwards) to 0x1C\n  Trk 00 OK\n",
       body({volume(1), marker("Jump (backwards, Track End)")})},
      {"backwards, -i", backwards, true,
       "  Trk 00: Jump (backwards) to 0x1C\n  Trk 00 End at 0x8.\n  Trk 00 OK\n",
       body({volume(1), marker("Jump (backwards, ignored)"), volume(2)})},
      {"to the next command", rightAfter, false,
       "  Trk 00: Jump (backwards) to 0x20\n  Trk 00 OK\n",
       body({marker("Jump (backwards, Track End)")})},
      {"to the next command, -i", rightAfter, true,
       "  Trk 00: Jump (backwards) to 0x20\n  Trk 00 End at 0x6.\n  Trk 00 OK\n",
       body({marker("Jump (backwards, ignored)"), volume(2)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion =
        convertInProcess(buildRseq(c.stream.build()), c.ignoreJumps ? jumpsIgnored() : Options{});
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(conversion.output, "  Track 00 OK\n");
    EXPECT_EQ(decodingLog(conversion.log), "  Trk 00 started from 0x1C...\n" + c.log);
    EXPECT_EQ(conversion.midi, midiFileOf({c.track}));
  }
}

// A call inside a called passage replaces the pending return: the inner
// return goes back after the inner call, the outer one is passed over. A
// return with nothing pending does nothing.
TEST_F(DecoderTest, CallsAndReturns) {
  StreamBuilder nested;
  nested.call("a").volume(4).end();
  nested.here("a").volume(0xA).call("b").volume(0xB).ret().volume(0xC).end();
  nested.here("b").volume(0xE).ret();
  CoreRun c = convertInProcess(buildRseq(nested.build()));
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  Trk 00: Call to 0x23\n"
            "  Trk 00: Call to 0x2F\n"
            "  Trk 00 End at 0x12.\n"
            "  Trk 00 OK\n");
  EXPECT_EQ(c.midi, midiFileOf({body({volume(0xA), volume(0xE), volume(0xB), volume(0xC)})}));

  c = convertInProcess(buildRseq(StreamBuilder().ret().volume(1).end().build()));
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n  Trk 00 End at 0x3.\n  Trk 00 OK\n");
  EXPECT_EQ(c.midi, midiFileOf({body({volume(1)})}));
}

// Labels become markers before the command at their offset, each time a
// track passes it: at the track's start, inside a passage called twice, at a
// jump (before the jump's marker) and at its target (after it). Of two
// records with one key the later wins; empty names and zero bytes stay.
TEST_F(DecoderTest, Labels) {
  StreamBuilder s;
  s.call("p").call("p").here("j").jump("t").volume(9).here("t").volume(3).end();
  s.here("p").volume(1).here("l").volume(2).ret();
  const std::string zeroBytes("a\0b", 3);
  const CoreRun c = convertInProcess(buildRseq(s.build(), {{0, "Start"},
                                                           {1, "inside an operand"},
                                                           {s.offsetOf("p"), ""},
                                                           {s.offsetOf("l"), zeroBytes},
                                                           {s.offsetOf("j"), "at jump"},
                                                           {s.offsetOf("t"), "first"},
                                                           {s.offsetOf("t"), "target"}}));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  Trk 00: Call to 0x2D\n"
            "  Trk 00: Call to 0x2D\n"
            "  Trk 00: Jump (forwards) to 0x2A\n"
            "  Trk 00 End at 0x10.\n"
            "  Trk 00 OK\n");
  EXPECT_EQ(
      c.midi,
      midiFileOf({body({marker("Start"), marker(""), volume(1), marker(zeroBytes), volume(2),
                        marker(""), volume(1), marker(zeroBytes), volume(2), marker("at jump"),
                        marker("Jump (forwards, taken)"), marker("target"), volume(3)})}));
}

TEST_F(DecoderTest, Notes) {
  StreamBuilder s;
  s.note(60, 100, 48).wait(24).wait(48).volume(64);
  s.note(64, 200, 0).wait(0);  // velocity above 127 is clamped
  s.note(62, 80, 200).wait(128).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_EQ(c.midi,
            midiFileOf({{0x00, 0x90, 0x3C, 0x64, 0x30, 0x90, 0x3C, 0x00, 0x18, 0xB0, 0x07,
                         0x40, 0x00, 0x90, 0x40, 0x7F, 0x00, 0x90, 0x40, 0x00, 0x00, 0x90,
                         0x3E, 0x50, 0x81, 0x00, 0x90, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
}

// The input ends inside a command: the command is not performed, the track
// ends as at 0xFF but is reported as cut short, and the exit status says so.
TEST_F(DecoderTest, StreamEndsInsideACommand) {
  struct Case {
    Bytes stream;  // the file ends right after it
    uint32_t cutAt;
    Bytes track;
  };
  const std::vector<Case> cases = {
      {{}, 0, body({})},
      {{0xC1, 0x01, 0x3C}, 2, body({volume(1)})},
      {{0x3C, 0x64}, 0, body({})},
      {{0x3C, 0x64, 0x81}, 0, body({})},
      {{0x3C, 0x64, 0x60, 0x80, 0x10, 0xC1},
       5,
       {0x00, 0x90, 0x3C, 0x64, 0x10, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
      {{0x80}, 0, body({})},
      {{0x80, 0x81, 0x80}, 0, body({})},
      {{0x88}, 0, body({})},
      {{0x88, 0x01}, 0, body({})},
      {{0x88, 0x01, 0x00, 0x00}, 0, body({})},
      {{0x89, 0x00, 0x00}, 0, body({})},
      {{0x8A, 0x00}, 0, body({})},
      {{0x81}, 0, body({})},
      {{0x81, 0x85}, 0, body({})},
      {{0x81, 0x85, 0x83}, 0, body({})},
      {{0xC1}, 0, body({})},
      {{0xC4}, 0, body({})},
      {{0xC5}, 0, body({})},
      {{0xB0}, 0, body({})},
      {{0xE0, 0x12}, 0, body({})},
      {{0xE1, 0x00}, 0, body({})},
      {{0xE3}, 0, body({})},
      {{0xFE, 0x01}, 0, body({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stream));
    Bytes file = buildRseq(c.stream);
    file.resize(kStreamStart + c.stream.size());
    const CoreRun conversion = convertInProcess(file);
    EXPECT_FALSE(conversion.complete);
    EXPECT_EQ(conversion.output, "  Track 00 cut short\n");
    EXPECT_EQ(decodingLog(conversion.log),
              format("  Trk 00 started from 0x1C...\n  Trk 00 cut short at 0x%X\n", c.cutAt));
    EXPECT_EQ(conversion.midi, midiFileOf({c.track}));
  }
}

// A start, jump, call or return target past the end meets the end at once.
TEST_F(DecoderTest, TargetsPastTheEnd) {
  StreamBuilder returnToEnd;  // the call is the last command of the file
  returnToEnd.jump("start").here("sub").ret().here("start").call("sub");
  struct Case {
    std::string name;
    Bytes stream;
    std::string log;
    std::string standardOutput;
    std::vector<Bytes> tracks;
  };
  const std::vector<Case> cases = {
      {"jump",
       {0x89, 0x00, 0x01, 0x00},
       "  Trk 00: Jump (forwards) to 0x11C\n  Trk 00 cut short at 0x100\n",
       "  Track 00 cut short\n",
       {body({marker("Jump (forwards, taken)")})}},
      {"jump far",
       {0x89, 0xFF, 0xFF, 0xFF},
       "  Trk 00: Jump (forwards) to 0x100001B\n  Trk 00 cut short at 0xFFFFFF\n",
       "  Track 00 cut short\n",
       {body({marker("Jump (forwards, taken)")})}},
      {"call",
       {0x8A, 0x00, 0x01, 0x00},
       "  Trk 00: Call to 0x11C\n  Trk 00 cut short at 0x100\n",
       "  Track 00 cut short\n",
       {body({})}},
      {"return",
       returnToEnd.build(),
       "  Trk 00: Jump (forwards) to 0x21\n  Trk 00: Call to 0x20\n  Trk 00 cut short at 0x9\n",
       "  Track 00 cut short\n",
       {body({marker("Jump (forwards, taken)")})}},
      {"open track",
       {0x88, 0x01, 0x00, 0x01, 0x00, 0xFF},
       "  Trk 01 started from 0x11C...\n  Trk 00 End at 0x5.\n  Trk 00 OK\n"
       "  Trk 01 cut short at 0x100\n",
       "  Track 00 OK\n  Track 01 cut short\n",
       {body({}), body({})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = buildRseq(c.stream);
    file.resize(kStreamStart + c.stream.size());
    const CoreRun conversion = convertInProcess(file);
    EXPECT_FALSE(conversion.complete);
    EXPECT_EQ(conversion.output, "" + c.standardOutput);
    EXPECT_EQ(decodingLog(conversion.log), "  Trk 00 started from 0x1C...\n" + c.log);
    EXPECT_EQ(conversion.midi, midiFileOf(c.tracks));
  }
}

TEST_F(DecoderTest, StreamThatStartsPastTheEnd) {
  const CoreRun c =
      convertInProcess(FileBuilder().header(1).tag("DATA").be32(12).be32(0x1000).bytes());
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 cut short\n");
  EXPECT_EQ(decodingLog(c.log), "  Trk 00 started from 0x1010...\n  Trk 00 cut short at 0x0\n");
  EXPECT_EQ(c.midi, midiFileOf({body({})}));
}

// The label lookup comes before the command that the end of input cuts.
TEST_F(DecoderTest, LabelAtTheCommandThatIsCutShort) {
  for (const Bytes& stream : {Bytes{0xC1, 0x01, 0xC1}, Bytes{0xC1, 0x01}}) {
    SCOPED_TRACE(stream.size());
    const Bytes file = FileBuilder()
                           .header(2)
                           .tag("LABL")
                           .be32(30)
                           .be32(1)
                           .be32(8)
                           .raw(labelRecord(2, "cut"))
                           .raw(Bytes(3, 0))
                           .raw(dataBlock(stream, 12, false))  // last in the file, at 46
                           .bytes();
    const CoreRun c = convertInProcess(file);
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(decodingLog(c.log), "  Trk 00 started from 0x3A...\n  Trk 00 cut short at 0x2\n");
    EXPECT_EQ(c.midi, midiFileOf({body({volume(1), marker("cut")})}));
  }
}

TEST_F(DecoderTest, OpenTrackForNoSlot) {
  StreamBuilder s;
  s.openTrack(16, "t").volume(1).openTrack(2, "two").end();
  s.here("two").openTrack(255, "t").end();
  s.here("t").volume(9).end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 OK\n  Track 02 OK\n");
  EXPECT_EQ(decodingLog(c.log),
            "  Trk 00 started from 0x1C...\n"
            "  WARNING: Trk 00: no track slot 16, open-track ignored\n"
            "  Trk 02 started from 0x29...\n"
            "  Trk 00 End at 0xC.\n"
            "  Trk 00 OK\n"
            "  WARNING: Trk 02: no track slot 255, open-track ignored\n"
            "  Trk 02 End at 0x12.\n"
            "  Trk 02 OK\n");
  EXPECT_EQ(c.midi, midiFileOf({body({volume(1)}), body({})}));
}

// A track whose position and pending return repeat within its turn would run
// forever: it ends at the move that repeats, which may be a call, a return or
// a forward jump, and also when it restarts its own slot on the way.
TEST_F(DecoderTest, EndlessLoops) {
  StreamBuilder selfCall;
  selfCall.volume(1).here("l").call("l");
  StreamBuilder viaReturn;  // the return lands where the jump landed, with no return pending
  viaReturn.jump("p").here("c").call("r").here("p").volume(1).call("c").end().here("r").ret();
  StreamBuilder viaJump;  // track 1 starts at the jump, which repeats first
  viaJump.openTrack(1, "p").end().here("c").call("r");
  viaJump.here("p").jump("t").end().here("t").volume(1).call("c").end().here("r").ret();
  StreamBuilder selfOpen;
  selfOpen.here("top").openTrack(0, "top").volume(1).call("top");
  // The place a return went back to, reached again by a forward jump out of
  // a passage before it, called from a passage that a call made after it
  // went to.
  StreamBuilder returnThenJump;
  returnThenJump.openTrack(1, "main").end().here("q").ret().here("p").call("q").jump("r");
  returnThenJump.here("main").call("a").here("r").volume(1).call("p").end().here("a").ret();

  struct Case {
    std::string name;
    StreamBuilder stream;
    std::string log;
    std::string standardOutput;
    std::vector<Bytes> tracks;
  };
  const std::vector<Case> cases = {
      {"call",
       selfCall,
       "  Trk 00: Call to 0x1E\n  Trk 00: Call to 0x1E\n"
       "  Trk 00: Endless loop at 0x1E, track ended\n  Trk 00 OK\n",
       "  Track 00 OK\n",
       {body({volume(1)})}},
      {"return",
       viaReturn,
       "  Trk 00: Jump (forwards) to 0x24\n  Trk 00: Call to 0x20\n  Trk 00: Call to 0x2B\n"
       "  Trk 00: Endless loop at 0x24, track ended\n  Trk 00 OK\n",
       "  Track 00 OK\n",
       {body({marker("Jump (forwards, taken)"), volume(1)})}},
      {"forward jump",
       viaJump,
       "  Trk 01 started from 0x26...\n  Trk 00 End at 0x5.\n  Trk 00 OK\n"
       "  Trk 01: Jump (forwards) to 0x2B\n  Trk 01: Call to 0x22\n  Trk 01: Call to 0x32\n"
       "  Trk 01: Jump (forwards) to 0x2B\n  Trk 01: Endless loop at 0x2B, track ended\n"
       "  Trk 01 OK\n",
       "  Track 00 OK\n  Track 01 OK\n",
       {body({}),
        body({marker("Jump (forwards, taken)"), volume(1, 1), marker("Jump (forwards, taken)")})}},
      {"return met again by a jump",
       returnThenJump,
       "  Trk 01 started from 0x2B...\n  Trk 00 End at 0x5.\n  Trk 00 OK\n"
       "  Trk 01: Call to 0x36\n  Trk 01: Call to 0x23\n  Trk 01: Call to 0x22\n"
       "  Trk 01: Jump (forwards) to 0x2F\n  Trk 01: Endless loop at 0x2F, track ended\n"
       "  Trk 01 OK\n",
       "  Track 00 OK\n  Track 01 OK\n",
       {body({}), body({volume(1, 1), marker("Jump (forwards, taken)")})}},
      {"own slot opened in the loop",
       selfOpen,
       "  Trk 00 started from 0x1C...\n  Trk 00: Call to 0x1C\n  Trk 00 started from 0x1C...\n"
       "  Trk 00: Call to 0x1C\n  Trk 00: Endless loop at 0x1C, track ended\n  Trk 00 OK\n",
       "  Track 00 OK\n",
       {body({volume(1)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoreRun conversion = convertInProcess(buildRseq(c.stream.build()));
    EXPECT_TRUE(conversion.complete);
    EXPECT_EQ(conversion.output, "" + c.standardOutput);
    EXPECT_EQ(decodingLog(conversion.log), "  Trk 00 started from 0x1C...\n" + c.log);
    EXPECT_EQ(conversion.midi, midiFileOf(c.tracks));
  }
}

// Two tracks that keep opening each other: each slot gets 16 turns, then the
// open-track command for a slot that has had them is ignored.
TEST_F(DecoderTest, SixteenTurnsPerSlot) {
  StreamBuilder s;
  s.here("zero").volume(0).openTrack(1, "one").end();
  s.here("one").volume(1).openTrack(0, "zero").end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));

  std::string expectedOutput;
  std::string expectedLog = "  Trk 00 started from 0x1C...\n";
  for (int turn = 1; turn <= 16; ++turn) {
    expectedOutput += "  Track 00 OK\n  Track 01 OK\n";
    expectedLog += "  Trk 01 started from 0x24...\n  Trk 00 End at 0x7.\n  Trk 00 OK\n";
    expectedLog += turn < 16 ? "  Trk 00 started from 0x1C...\n"
                             : "  WARNING: Trk 01: track 00 has run 16 times, open-track ignored\n";
    expectedLog += "  Trk 01 End at 0xF.\n  Trk 01 OK\n";
  }
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.output, expectedOutput);
  EXPECT_EQ(decodingLog(c.log), expectedLog);
  EXPECT_EQ(c.midi, midiFileOf({body({volume(0)}), body({volume(1, 1)})}));
}

// Opening a slot that is waiting for its turn only moves its start: the
// bound counts turns, not opens.
TEST_F(DecoderTest, OpensBeforeATurnAreNotTurns) {
  StreamBuilder s;
  for (int i = 0; i < 20; ++i) s.openTrack(2, "two");
  s.end().here("two").end();
  const CoreRun c = convertInProcess(buildRseq(s.build()));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(count(c.log, "  Trk 02 started from 0x81...\n"), 20u);
  EXPECT_EQ(count(c.log, "WARNING"), 0u);
  EXPECT_EQ(c.output, "  Track 00 OK\n  Track 02 OK\n");
}

// A legitimate-looking file that runs far more commands than its size
// allows: 2000 calls of a passage of 2000 commands. Exactly
// 1,000,000 + 64 x (file size) commands run; the track is cut short at the
// next one, and every later track at its first command.
TEST_F(DecoderTest, CommandWorkLimit) {
  constexpr uint32_t kCalls = 2000, kPassage = 2000;
  StreamBuilder s;
  s.openTrack(1, "one");
  for (uint32_t i = 0; i < kCalls; ++i) s.call("p");
  s.end().here("p");
  for (uint32_t i = 0; i < kPassage; ++i) s.volume(0);
  s.ret().here("one").volume(1).end();
  // The bound is checked before the label lookup: track 1 writes no marker.
  const Bytes file = buildRseq(s.build(), {{s.offsetOf("one"), "one"}});

  const uint64_t limit = 1'000'000 + 64 * file.size();
  // Command limit + 1 is cut. Command 1 opens track 1; then every call runs
  // (call, kPassage volume commands, return).
  const uint64_t inCalls = limit + 1 - 2;
  const uint64_t call = inCalls / (kPassage + 2), step = inCalls % (kPassage + 2);
  ASSERT_LT(call, kCalls);
  const uint32_t p = s.offsetOf("p");
  const uint64_t cutAt = step == 0 ? 5 + 4 * call : p + 2 * std::min<uint64_t>(step - 1, kPassage);
  const uint64_t volumes =
      call * kPassage + (step == 0 ? 0 : std::min<uint64_t>(step - 1, kPassage));

  const CoreRun c = convertInProcess(file);
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 cut short\n  Track 01 cut short\n");
  std::string expectedLog = format("  Trk 00 started from 0x1C...\n  Trk 01 started from 0x%X...\n",
                                   kStreamStart + s.offsetOf("one"));
  for (uint64_t i = 0; i < call + (step == 0 ? 0 : 1); ++i) {
    expectedLog += format("  Trk 00: Call to 0x%X\n", kStreamStart + p);
  }
  expectedLog += format(
      "  Trk 00 cut short at 0x%X: work limit reached\n"
      "  Trk 01 cut short at 0x%X: work limit reached\n",
      static_cast<uint32_t>(cutAt), s.offsetOf("one"));
  EXPECT_EQ(decodingLog(c.log), expectedLog);
  ASSERT_EQ(c.parsed.tracks.size(), 2u);
  EXPECT_EQ(c.parsed.tracks[0].events.size(), volumes + 1);
  EXPECT_EQ(c.parsed.tracks[1].body, kEndOfTrack);
}

// A long label in a passage called again and again: the event bytes reach
// 16 MiB + 64 x (file size) long before the command bound.
TEST_F(DecoderTest, EventByteLimit) {
  constexpr uint32_t kCalls = 5000;
  StreamBuilder s;
  s.openTrack(1, "one");
  for (uint32_t i = 0; i < kCalls; ++i) s.call("p");
  s.end().here("p").ret().here("one").volume(1).end();
  const Bytes file = buildRseq(s.build(), {{s.offsetOf("p"), std::string(4000, 'x')}});

  const uint64_t limit = (16u << 20) + 64 * file.size();
  const uint64_t markerSize = 4 + 1 + 4000;  // delta, FF 06, two length bytes, text
  // The bound is checked before each command: the first call that finds the
  // markers written so far above it is cut.
  const uint64_t markers = limit / markerSize + 1;
  ASSERT_LT(markers, kCalls);

  const CoreRun c = convertInProcess(file);
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.output, "  Track 00 cut short\n  Track 01 cut short\n");
  std::string expectedLog = format("  Trk 00 started from 0x1C...\n  Trk 01 started from 0x%X...\n",
                                   kStreamStart + s.offsetOf("one"));
  for (uint64_t i = 0; i < markers; ++i) {
    expectedLog += format("  Trk 00: Call to 0x%X\n", kStreamStart + s.offsetOf("p"));
  }
  expectedLog += format(
      "  Trk 00 cut short at 0x%X: work limit reached\n"
      "  Trk 01 cut short at 0x%X: work limit reached\n",
      static_cast<uint32_t>(5 + 4 * markers), s.offsetOf("one"));
  EXPECT_EQ(decodingLog(c.log), expectedLog);
  ASSERT_EQ(c.parsed.tracks.size(), 2u);
  EXPECT_EQ(markerTexts(c.parsed.tracks[0]).size(), markers);
  EXPECT_EQ(c.parsed.tracks[0].events[0].bytes.size(), markerSize - 1);
}

}  // namespace
}  // namespace tonvert::testing
