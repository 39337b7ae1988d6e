// Every bound the conversion keeps, in one place: what one file may cost in
// input, work, output and log on any input, valid or hostile, and how the
// bounds grow when --loops plays a song more than once. The public header,
// the README and the manual state these numbers; a test holds them to it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tonvert {

// The largest input: offsets in the file are 32-bit.
inline constexpr uint64_t kMaxInputSize = (uint64_t{1} << 32) - 1;

// The track slots of a sequence, and how often one slot may start per file.
inline constexpr int kTrackSlots = 16;
inline constexpr int kMaxTurnsPerSlot = 16;

// The MIDI file's division, and the tick of every event and fact.
inline constexpr uint16_t kTicksPerQuarterNote = 96;

// The most times --loops plays a loop.
inline constexpr int kMaxLoops = 100;
constexpr bool loopsAllowed(long long loops) { return loops >= 1 && loops <= kMaxLoops; }

// The log allowance of a file before its size is known (its "NAME:" line and
// what the container says), and its growth with the input.
inline constexpr uint64_t kLogBase = uint64_t{16} << 20;
inline constexpr uint64_t kLogPerInputByte = 64;

// The most commands one file may execute: enough for every legitimate
// sequence, small enough that no input works without bound. A song played
// `loops` times may take that many times as many, up to kMaxExtraWork more.
inline constexpr uint64_t kWorkBase = 1'000'000;
inline constexpr uint64_t kWorkPerInputByte = 64;
inline constexpr uint64_t kMaxExtraWork = 100'000'000;
constexpr uint64_t workLimit(uint64_t inputSize, int loops = 1) {
  const uint64_t once = kWorkBase + kWorkPerInputByte * inputSize;
  return std::min(static_cast<uint64_t>(loops) * once, once + kMaxExtraWork);
}

// The event bytes one file may append in all tracks together, each held
// note counting the release it still owes; a song played `loops` times may
// take that many times as many, never more than kMaxEventBytes.
inline constexpr uint64_t kEventBase = uint64_t{16} << 20;
inline constexpr uint64_t kEventsPerInputByte = 64;
inline constexpr uint64_t kMaxEventBytes = uint64_t{1} << 31;
constexpr uint64_t eventByteLimit(uint64_t inputSize, int loops = 1) {
  const uint64_t once = std::min(kEventBase + kEventsPerInputByte * inputSize, kMaxEventBytes);
  return std::min(static_cast<uint64_t>(loops) * once, kMaxEventBytes);
}

// The most label records one file may read in all its LABL blocks: a table
// spanning the whole input and a million more. Only LABL blocks whose tables
// overlap, met again and again, come near it.
constexpr uint64_t labelRecordLimit(uint64_t inputSize) { return 1'000'000 + inputSize / 4; }

// The most bytes of log messages one file may write once its size is known:
// the bounds above still allow millions of warnings, which must not fill the
// disk.
constexpr uint64_t logLimit(uint64_t inputSize) { return kLogBase + kLogPerInputByte * inputSize; }
// What the labels may take of a file's facts or listing, counted as written
// (escaped, with their keys and offsets): names may overlap in the file, so
// that their lengths add up to far more than its size. Labels are shown in
// key order while their costs fit; the rest are counted as not shown. With
// the blocks (blockOutputLimit) and the rest of the output the facts and the
// listing stay within 64 bytes per input byte and 1 MiB.
inline constexpr uint64_t kLabelOutputBase = uint64_t{512} << 10;
inline constexpr uint64_t kLabelOutputPerInputByte = 32;
constexpr uint64_t labelOutputLimit(uint64_t inputSize) {
  return kLabelOutputBase + kLabelOutputPerInputByte * inputSize;
}
// What one label costs at most as written: a name byte as a JSON escape
// (6) and as hex (2), and the rest of its JSON object (45).
constexpr uint64_t labelOutputCost(uint64_t nameLength) { return 45 + 8 * nameLength; }
// The same for the blocks a file's facts show: a block of size 0 is met again
// at the same place, up to 65,535 times in a file of a few bytes. Each costs
// at most 84 bytes as written (its tag escaped, its offset and size).
inline constexpr uint64_t kBlockOutputCost = 84;
constexpr uint64_t blockOutputLimit(uint64_t inputSize) {
  return (uint64_t{256} << 10) + 16 * inputSize;
}

}  // namespace tonvert
