// What the conversion of one file reports, as typed events: the outcome of
// each step of its input and output, what the container holds, how each
// track runs and ends, each warning. One table gives every event's line for
// the user (printed) and for the conversion log, and what it tells of the
// file; the facts of a file (api/info.h) are gathered from the events, never
// from their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tonvert {

// What a step of the input or the output came to. All but kDone and
// kExistsKept fail the file; all but kDone are events of their own.
// kExistsNotForced: a made RSEQ file is not put over one that exists
// without --force.
enum class Outcome : uint8_t {
  kDone,
  kTerminal,  // standard output is a terminal
  kCannotOpenInput,
  kTooLarge,  // kMaxInputSize bytes or more
  kIsTheInput,
  kWrittenEarlier,  // the output is one this run wrote from another input
  kExistsKept,
  kExistsNotForced,
  kCannotOpen,
  kCannotWrite,
  kNotEnoughMemory,
};

// What an event tells of the file, for its facts.
enum class Tells : uint8_t {
  kNothing,
  kWarning,
  kRefused,
  kNotOpened,
  kTooLarge,
  kNoMemory,
  kCutShort
};

// Each event: its name, its printed and its logged line (formats of
// appendMessage, report.h; "" for none) and what it tells. The outcomes
// stand in their order, from kTerminal on.
#define TONVERT_EVENTS(X)                                                                          \
  X(kFileName, "%s:\n", "%s:\n", kNothing)                                                         \
  X(kTerminal, "  Standard output is a terminal, no MIDI written\n",                               \
    "  Standard output is a terminal, no MIDI written\n", kNothing)                                \
  X(kCannotOpenInput, "  Couldn't open file\n", "  Failed\n", kNotOpened)                          \
  X(kTooLarge, "  File too large (4 GiB or more)\n", "  Too large\n", kTooLarge)                   \
  X(kIsTheInput, "  Output would overwrite the input\n", "  Target is the input file\n", kNothing) \
  X(kWrittenEarlier, "  Output would overwrite an output of this run\n",                           \
    "  Target written earlier in this run\n", kNothing)                                            \
  X(kExistsKept, "  Output exists, not replaced\n", "  Target exists, kept\n", kNothing)           \
  X(kExistsNotForced, "  Output exists, not replaced (--force replaces it)\n",                     \
    "  Target exists, not replaced\n", kNothing)                                                   \
  X(kCannotOpen, "  Cannot open output Midi file\n", "  Can't open target\n", kNothing)            \
  X(kCannotWrite, "  Cannot write output Midi file\n", "  Can't write target\n", kNothing)         \
  X(kNotEnoughMemory, "  Not enough memory\n", "  Not enough memory\n", kNoMemory)                 \
  X(kNoLog, "  Cannot create %s, no log is written\n", "", kNothing)                               \
  X(kTerminalMade, "  Standard output is a terminal, no RSEQ file written\n",                      \
    "  Standard output is a terminal, no RSEQ file written\n", kNothing)                           \
  X(kCannotOpenMade, "  Cannot open output RSEQ file\n", "  Can't open target\n", kNothing)        \
  X(kCannotWriteMade, "  Cannot write output RSEQ file\n", "  Can't write target\n", kNothing)     \
  X(kAssembled, "  Assembled, %u bytes\n", "  Assembled, %u bytes\n", kNothing)                    \
  X(kNotAssembled, "  Not assembled, errors: %u\n", "  Not assembled, errors: %u\n", kNothing)     \
  X(kMadeLine, "%s", "", kNothing)                                                                 \
  X(kWritingTo, "", "  Writing to %s\n", kNothing)                                                 \
  X(kStateReset, "", "  State reset successfully\n", kNothing)                                     \
  X(kReadingHeader, "", "  Attempting to read RSEQ chunk...\n", kNothing)                          \
  X(kBadHeader, "Invalid RSEQ file (bad RSEQ chunk)\n", "  Bad RSEQ chunk\n", kRefused)            \
  X(kHeaderOk, "", "  RSEQ chunk OK\n", kNothing)                                                  \
  X(kHeader, "",                                                                                   \
    "    Chunk ID          = 0x%08X\n    Chunk Magic       = 0x%08X\n"                             \
    "    Chunk size        = %u bytes\n    Chunk header size = %u bytes\n"                         \
    "    Chunk block count = %u blocks\n",                                                         \
    kNothing)                                                                                      \
  X(kBlockPastEnd, "", "  WARNING: Block at 0x%X runs past the end of the file\n", kWarning)       \
  X(kDataBlock, "",                                                                                \
    "  Have DATA chunk\n    Chunk ID     = 0x%08X\n    Chunk size   = %u bytes\n"                  \
    "    Chunk offset = %u bytes (relative)\n    Seq. offset  = %u bytes (absolute)\n",            \
    kNothing)                                                                                      \
  X(kLabelTable, "", "  Have LABL chunk\n", kNothing)                                              \
  X(kLabelTablePastEnd, "", "  WARNING: Label table runs past the end of the file\n", kWarning)    \
  X(kLabelLimit, "", "  WARNING: Label work limit reached, further label records ignored\n",       \
    kWarning)                                                                                      \
  X(kLabelRecordPastEnd, "", "  WARNING: Label record at 0x%X runs past the end of the file\n",    \
    kWarning)                                                                                      \
  X(kLabelsRead, "", "  Read %u labels\n", kNothing)                                               \
  X(kNoData, "Not enough data to decode with\n",                                                   \
    "  Insufficient data (exit code 0x%02X, needed 0x%02X)\n", kRefused)                           \
  X(kBeginDecoding, "", "  Begin decoding...\n", kNothing)                                         \
  X(kTrackStarted, "", "  Trk %02u started from 0x%X...\n", kNothing)                              \
  X(kCall, "", "  Trk %02u: Call to 0x%X\n", kNothing)                                             \
  X(kJump, "", "  Trk %02u: Jump (%s) to 0x%X\n", kNothing)                                        \
  X(kEndlessLoop, "", "  Trk %02u: Endless loop at 0x%X, track ended\n", kNothing)                 \
  X(kTrackEnd, "", "  Trk %02u End at 0x%X.\n", kNothing)                                          \
  X(kUnknownCommand, "", "  WARNING: Unknown command %02X\n", kWarning)                            \
  X(kNoSlot, "", "  WARNING: Trk %02u: no track slot %u, open-track ignored\n", kWarning)          \
  X(kSlotRanOut, "", "  WARNING: Trk %02u: track %02u has run 16 times, open-track ignored\n",     \
    kWarning)                                                                                      \
  X(kTrackOk, "  Track %02u OK\n", "  Trk %02u OK\n", kNothing)                                    \
  X(kTrackCutShort, "  Track %02u cut short\n", "  Trk %02u cut short at 0x%X\n", kCutShort)       \
  X(kTrackWorkLimit, "  Track %02u cut short\n",                                                   \
    "  Trk %02u cut short at 0x%X: work limit reached\n", kCutShort)

#define TONVERT_EVENT_NAME(name, printed, logged, tells) name,
enum class Event : uint8_t { TONVERT_EVENTS(TONVERT_EVENT_NAME) };
#undef TONVERT_EVENT_NAME

constexpr Event eventOf(Outcome outcome) {
  return static_cast<Event>(static_cast<int>(Event::kTerminal) + static_cast<int>(outcome) - 1);
}

struct EventLines {
  std::string_view printed;
  std::string_view logged;
  Tells tells;
};

#define TONVERT_EVENT_LINES(name, printed, logged, tells) {printed, logged, Tells::tells},
inline constexpr EventLines kEventLines[] = {TONVERT_EVENTS(TONVERT_EVENT_LINES)};
#undef TONVERT_EVENT_LINES

constexpr const EventLines& linesOf(Event event) { return kEventLines[static_cast<size_t>(event)]; }

}  // namespace tonvert
