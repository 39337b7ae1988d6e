#include "decoder/loop_detector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/report.h"
#include "decoder/decoder.h"
#include "rseq/container.h"
#include "support/rseq_builder.h"

namespace tonvert {
namespace {

using testing::buildRseq;
using testing::kStreamStart;
using testing::StreamBuilder;

// --- The detector alone --------------------------------------------------------

// Every call and every landing over a small input, in either order: each is
// new once a turn and the two kinds never stand for each other; a new turn
// forgets them all.
TEST(LoopDetectorTest, CallsAndLandingsAreKeptApartAndForgottenEachTurn) {
  // 131 places of each kind: the landings start inside a word.
  constexpr uint32_t kInputSize = 130;
  LoopDetector detector(kInputSize);
  for (const bool callsFirst : {true, false}) {
    SCOPED_TRACE(callsFirst ? "calls first" : "landings first");
    for (int kind = 0; kind < 2; ++kind) {
      const bool calls = (kind == 0) == callsFirst;
      for (uint32_t place = 0; place <= kInputSize; ++place) {
        EXPECT_TRUE(calls ? detector.call(place) : detector.land(place)) << place;
      }
    }
    for (uint32_t place = 0; place <= kInputSize; ++place) {
      EXPECT_FALSE(detector.call(place)) << place;
      EXPECT_FALSE(detector.land(place)) << place;
    }
    detector.clear();
  }
  // One move in a word of its own is forgotten too.
  for (int turn = 0; turn < 2; ++turn) {
    for (uint32_t place = 0; place <= kInputSize; place += 64) {
      EXPECT_TRUE(detector.call(place)) << "turn " << turn << ", place " << place;
    }
    detector.clear();
  }
}

// A landing past the input ends the track there, so it is new every time.
TEST(LoopDetectorTest, LandingsPastTheInputAreAlwaysNew) {
  LoopDetector detector(100);
  for (const uint32_t target : {101u, 102u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(detector.land(target));
    EXPECT_TRUE(detector.land(target));
  }
  EXPECT_TRUE(detector.land(100));
  EXPECT_FALSE(detector.land(100));
}

// --- Through the decoder, against a plain model ----------------------------------

// A command of the streams here; targets are command indices.
struct Command {
  enum Kind { kVolume, kCall, kReturn, kJump, kOpen, kEnd } kind;
  size_t target = 0;  // call, jump, open
  uint8_t value = 0;  // volume: the value; open: the slot
};

Command volume(uint8_t value) { return {Command::kVolume, 0, value}; }
Command call(size_t target) { return {Command::kCall, target}; }
Command ret() { return {Command::kReturn}; }
Command jump(size_t target) { return {Command::kJump, target}; }
Command open(uint8_t slot, size_t target) { return {Command::kOpen, target, slot}; }
Command end() { return {Command::kEnd}; }

struct Program {
  std::vector<Command> commands;
  std::vector<uint8_t> stream;
  std::vector<uint32_t> offsets;  // file offset of each command, and of the end
};

Program assemble(const std::vector<Command>& commands) {
  Program program{commands, {}, {}};
  StreamBuilder s;
  const auto name = [](size_t i) { return std::to_string(i); };
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    program.offsets.push_back(kStreamStart + s.size());
    s.here(name(i));
    switch (c.kind) {
      case Command::kVolume:
        s.volume(c.value);
        break;
      case Command::kCall:
        s.call(name(c.target));
        break;
      case Command::kReturn:
        s.ret();
        break;
      case Command::kJump:
        s.jump(name(c.target));
        break;
      case Command::kOpen:
        s.openTrack(c.value, name(c.target));
        break;
      case Command::kEnd:
        s.end();
        break;
    }
  }
  program.offsets.push_back(kStreamStart + s.size());
  program.stream = s.build();
  return program;
}

// What a conversion said and wrote: the log from "Begin decoding" on, standard
// output, and each slot's MTrk body.
struct Decoded {
  std::string log;
  std::string printed;
  std::array<std::vector<uint8_t>, kTrackSlots> bodies;
};

class Collector : public Reporter {
 public:
  void print(Event, std::string_view text) override { printed.append(text); }
  void log(std::string_view text) override { logged.append(text); }
  std::string printed;
  std::string logged;
};

Decoded decode(const Program& program) {
  const std::vector<uint8_t> file = buildRseq(program.stream);
  Collector reporter;
  const Container container = readContainer(file, reporter);
  EXPECT_TRUE(container.decodable);
  reporter.logged.clear();
  reporter.printed.clear();
  const Sequence sequence = decodeSequence(container, Options{}, reporter);
  EXPECT_TRUE(sequence.complete);
  Decoded outcome{reporter.logged, reporter.printed, {}};
  for (const TrackState& track : *sequence.tracks) {
    outcome.bodies[track.index].assign(track.eventBytes.begin(), track.eventBytes.end());
  }
  return outcome;
}

// The decoder's rules for these commands run plainly, its loop detection as
// the decoder kept it before: a std::set per turn of every move's pair (where
// it goes, the return pending after it), calls, returns and forward jumps
// alike. It counts the endless loops it finds by the move that found them.
class Model {
 public:
  explicit Model(const Program& program) : program_(program) {}

  Decoded run() {
    outcome_.log = "  Begin decoding...\n";
    start(0, 0);
    for (bool ran = true; ran;) {
      ran = false;
      for (uint8_t slot = 0; slot < kTrackSlots; ++slot) {
        if (!slots_[slot].active) continue;
        ran = true;
        ++slots_[slot].turns;
        runTurn(slot);
      }
    }
    return outcome_;
  }

  int loopsAtCalls = 0;
  int loopsAtReturns = 0;
  int loopsAtJumps = 0;
  int jumpsWithAReturnPending = 0;

 private:
  struct Slot {
    bool active = false;
    size_t start = 0;
    int turns = 0;
  };

  void log(const std::string& format, std::initializer_list<MessageArg> args) {
    appendMessage(outcome_.log, format, args);
  }

  void start(uint8_t slot, size_t at) {
    slots_[slot].active = true;
    slots_[slot].start = at;
    outcome_.bodies[slot].clear();
    log("  Trk %02u started from 0x%X...\n", {slot, program_.offsets[at]});
  }

  size_t indexOf(uint32_t offset) const {
    for (size_t i = 0;; ++i) {
      if (program_.offsets.at(i) == offset) return i;
    }
  }

  void runTurn(uint8_t slot) {
    std::vector<uint8_t>& body = outcome_.bodies[slot];
    std::set<std::pair<uint32_t, uint32_t>> moves;
    uint32_t pending = 0;
    // Moves to `target` with `returnAfter` pending, unless the pair came before.
    const auto move = [&](uint32_t target, uint32_t returnAfter, int& loops) {
      if (moves.insert({target, returnAfter}).second) return true;
      log("  Trk %02u: Endless loop at 0x%X, track ended\n", {slot, target});
      ++loops;
      return false;
    };
    const auto marker = [&body](const std::string& text) {
      body.insert(body.end(), {0x00, 0xFF, 0x06, static_cast<uint8_t>(text.size())});
      body.insert(body.end(), text.begin(), text.end());
    };
    for (size_t i = slots_[slot].start;;) {
      const Command& c = program_.commands.at(i);
      const uint32_t next = program_.offsets[i + 1];
      const uint32_t target = program_.offsets[c.target];
      if (c.kind == Command::kVolume) {
        body.insert(body.end(), {0x00, static_cast<uint8_t>(0xB0 | slot), 0x07, c.value});
      } else if (c.kind == Command::kCall) {
        log("  Trk %02u: Call to 0x%X\n", {slot, target});
        if (!move(target, next, loopsAtCalls)) break;
        pending = next;
        i = c.target;
        continue;
      } else if (c.kind == Command::kReturn && pending != 0) {
        const uint32_t back = pending;
        if (!move(back, 0, loopsAtReturns)) break;
        pending = 0;
        i = indexOf(back);
        continue;
      } else if (c.kind == Command::kJump) {
        const bool forwards = target > next;
        log("  Trk %02u: Jump (%s) to 0x%X\n", {slot, forwards ? "forwards" : "backwards", target});
        marker(forwards ? "Jump (forwards, taken)" : "Jump (backwards, Track End)");
        if (!forwards) break;
        jumpsWithAReturnPending += pending != 0;
        if (!move(target, pending, loopsAtJumps)) break;
        i = c.target;
        continue;
      } else if (c.kind == Command::kOpen) {
        if (slots_[c.value].turns >= kMaxTurnsPerSlot) {
          log("  WARNING: Trk %02u: track %02u has run 16 times, open-track ignored\n",
              {slot, c.value});
        } else {
          start(c.value, c.target);
          // A slot started afresh has no return pending.
          if (c.value == slot) pending = 0;
        }
      } else if (c.kind == Command::kEnd) {
        log("  Trk %02u End at 0x%X.\n", {slot, program_.offsets[i] - kStreamStart});
        break;
      }
      ++i;
    }
    appendMessage(outcome_.printed, "  Track %02u OK\n", {slot});
    log("  Trk %02u OK\n", {slot});
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    slots_[slot].active = false;
  }

  const Program& program_;
  std::array<Slot, kTrackSlots> slots_;
  Decoded outcome_;
};

void expectSameOutcome(const Decoded& decoded, const Decoded& modelled) {
  EXPECT_EQ(decoded.log, modelled.log);
  EXPECT_EQ(decoded.printed, modelled.printed);
  for (int slot = 0; slot < kTrackSlots; ++slot) {
    EXPECT_EQ(decoded.bodies[slot], modelled.bodies[slot]) << "slot " << slot;
  }
}

// The "Endless loop" lines of a log.
std::vector<std::string> endlessLoops(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find("Endless loop", at)) != std::string::npos; ++at) {
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return lines;
}

struct HandCase {
  const char* name;
  std::vector<Command> commands;
  std::optional<size_t> loopAt;  // the command whose place the endless loop names
};

TEST(LoopDetectorTest, HandCasesThroughTheDecoder) {
  const HandCase cases[] = {
      {"call back to itself", {volume(1), call(1), end()}, 1},
      // The jump lands at 2; the call at 1 later returns there, with no
      // return pending either time.
      {"return landing where a jump landed", {jump(2), call(4), call(1), end(), ret()}, 2},
      // The jump at 3 lands at 5 while the return to 1 is pending, the jump at
      // 1 with none: two moves, no loop.
      {"jump with a return pending",
       {call(3), jump(5), end(), jump(5), volume(2), volume(1), ret(), end()},
       std::nullopt},
      // Starting its own slot keeps the moves of the turn: the second call is
      // the first one again.
      {"self-open mid-turn", {open(0, 0), volume(1), call(0), end()}, 0},
      // Starting its own slot drops the pending return: the return after it
      // does nothing.
      {"self-open drops the return",
       {call(2), end(), open(0, 4), ret(), volume(5), end()},
       std::nullopt},
      // Slot 1's second turn makes the moves of its first again.
      {"a new turn",
       {open(1, 3), open(2, 6), end(), call(8), end(), end(), open(1, 3), end(), ret()},
       std::nullopt},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Program program = assemble(c.commands);
    const Decoded decoded = decode(program);
    std::vector<std::string> expected;
    if (c.loopAt) {
      expected.emplace_back();
      appendMessage(expected.back(), "Endless loop at 0x%X, track ended",
                    {program.offsets[*c.loopAt]});
    }
    EXPECT_EQ(endlessLoops(decoded.log), expected) << decoded.log;
    expectSameOutcome(decoded, Model(program).run());
  }
}

// A random program of calls (anywhere, a third of them of a return), returns,
// jumps (mostly forwards, half of them to the place after a call, where a
// return lands), volumes that show where the tracks went, and open-track
// commands for slots 0 to 3, its own among them.
std::vector<Command> randomCommands(std::mt19937& rng) {
  const auto below = [&rng](size_t bound) {
    return std::uniform_int_distribution<size_t>(0, bound - 1)(rng);
  };
  const size_t size = 8 + below(40);
  std::vector<Command> commands;
  for (size_t i = 0; i + 1 < size; ++i) {
    const size_t kind = below(100);
    if (kind < 30) {
      commands.push_back(volume(static_cast<uint8_t>(i)));
    } else if (kind < 55) {
      commands.push_back(call(below(size)));
    } else if (kind < 75) {
      commands.push_back(ret());
    } else if (kind < 90) {
      commands.push_back(
          jump(i + 2 < size && below(4) != 0 ? i + 2 + below(size - i - 2) : below(size)));
    } else if (kind < 97) {
      commands.push_back(open(static_cast<uint8_t>(below(4)), below(size)));
    } else {
      commands.push_back(end());
    }
  }
  commands.push_back(end());
  // Once the program stands: jumps to the places after calls, where returns
  // land, and calls of returns, which go straight back.
  std::vector<size_t> returns;
  for (size_t i = 0; i < size; ++i) {
    if (commands[i].kind == Command::kReturn) returns.push_back(i);
  }
  for (size_t i = 0; i < size; ++i) {
    Command& c = commands[i];
    if (c.kind == Command::kCall && !returns.empty() && below(3) == 0) {
      c.target = returns[below(returns.size())];
    }
    if (c.kind != Command::kJump || below(2) == 0) continue;
    std::vector<size_t> afterCalls;
    for (size_t j = i + 2; j < size; ++j) {
      if (commands[j - 1].kind == Command::kCall) afterCalls.push_back(j);
    }
    if (!afterCalls.empty()) c.target = afterCalls[below(afterCalls.size())];
  }
  return commands;
}

TEST(LoopDetectorTest, RandomProgramsMatchThePlainModel) {
  std::mt19937 rng(20261219);
  int loopsAtCalls = 0, loopsAtReturns = 0, loopsAtJumps = 0, pendingJumps = 0;
  for (int i = 0; i < 10000; ++i) {
    const Program program = assemble(randomCommands(rng));
    Model model(program);
    const Decoded modelled = model.run();
    const Decoded decoded = decode(program);
    SCOPED_TRACE("program " + std::to_string(i));
    ASSERT_EQ(endlessLoops(decoded.log), endlessLoops(modelled.log));
    expectSameOutcome(decoded, modelled);
    if (::testing::Test::HasFailure()) break;
    loopsAtCalls += model.loopsAtCalls;
    loopsAtReturns += model.loopsAtReturns;
    loopsAtJumps += model.loopsAtJumps;
    pendingJumps += model.jumpsWithAReturnPending;
  }
  // The programs reach every kind of endless loop, and jumps with a return pending.
  EXPECT_GT(loopsAtCalls, 100);
  EXPECT_GT(loopsAtReturns, 100);
  EXPECT_GT(loopsAtJumps, 100);
  EXPECT_GT(pendingJumps, 100);
}

}  // namespace
}  // namespace tonvert
