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
  // Stands first with the number 0, which eventOf relies on: it counts the failures from 1, and
  // the one outcome without an event takes the place below them.
  kDone,
  // The outcomes from here down have events of the same names in the same order. Adding, removing
  // or moving one here needs the same change in TONVERT_EVENTS, or eventOf yields another
  // outcome's lines without any compile error.
  kTerminal,  // standard output is a terminal
  // Its event tells kNotOpened, so the facts can hold a file that was never read apart from one
  // whose content was refused.
  kCannotOpenInput,
  kTooLarge,  // kMaxInputSize bytes or more
  // Writing would destroy the data being converted. An input that already ends in ".mid" gets its
  // own path from outputPathFor. The event tells kNothing, since the obstacle is the target and
  // not the content.
  kIsTheInput,
  // Two inputs can share one output name: "song.rseq" and "song" both give "song.mid", and the
  // second would wipe out the first one's result.
  kWrittenEarlier,  // the output is one this run wrote from another input
  // No failure, yet it has an event, so that the user still reads that the older file stayed in
  // place.
  kExistsKept,
  // Kept apart from kExistsKept because this one fails the file and its printed line names the
  // option that would replace the output.
  kExistsNotForced,
  // The lines for this outcome and the next name a MIDI file. For a made RSEQ file there are
  // kCannotOpenMade and kCannotWriteMade, which stand after the outcomes in the table and so are
  // not reached through eventOf.
  kCannotOpen,
  kCannotWrite,
  // The last outcome, number 10, which eventOf maps to event 10. A further outcome goes after it,
  // with its event directly after kNotEnoughMemory in the table.
  kNotEnoughMemory,
};

// What an event tells of the file, for its facts.
enum class Tells : uint8_t {
  // For ordinary progress and for trouble with the output or the log, which say nothing about the
  // input's own content.
  kNothing,
  // Goes with the lines that begin with "WARNING:". Most of these are logged and not printed, and
  // Reporter passes a logged line to its observer only when it fitted under the log's cap, so an
  // observer does not hear of the warnings beyond it.
  kWarning,
  // The content was rejected as a whole: a bad RSEQ header, too little data to decode, or one of
  // the import refusals.
  kRefused,
  kNotOpened,
  kTooLarge,
  kNoMemory,
  // Shared by kTrackCutShort and kTrackWorkLimit. Both print the same line, and only the log says
  // whether the work limit was the cause.
  kCutShort
};

// Importing a MIDI file (import/importer.h): the refusals, said alike on
// both sides, then the warnings and what the log tells.
#define IMPORT_REFUSAL(X, name, line) X(name, line, line, kRefused)
// A list that applies X to each entry. IMPORT_REFUSAL is handed X as an argument, so a refusal
// reaches the same X as the other entries, with its one text standing for both the printed and the
// logged line. The numbers in a line are filled from the arguments of report() in order, so
// changing the order of the conversions in a text means changing the callers too. The list is
// appended at the end of TONVERT_EVENTS, where new entries cannot shift the outcomes.
#define IMPORT_EVENTS(X)                                                                           \
  IMPORT_REFUSAL(X, kMidiNoHeader, "  Invalid MIDI file (no MThd chunk at the start)\n")           \
  IMPORT_REFUSAL(X, kMidiHeaderPastEnd, "  Invalid MIDI file (header chunk runs past the end)\n")  \
  IMPORT_REFUSAL(X, kMidiShortHeader,                                                              \
                 "  Invalid MIDI file (header chunk of %u bytes, fewer than 6)\n")                 \
  IMPORT_REFUSAL(X, kMidiFormat, "  Unsupported MIDI file (format %u)\n")                          \
  IMPORT_REFUSAL(X, kMidiSmpte,                                                                    \
                 "  Unsupported MIDI file (SMPTE division 0x%04X, not ticks per quarter note)\n")  \
  IMPORT_REFUSAL(X, kMidiZeroDivision,                                                             \
                 "  Invalid MIDI file (division of 0 ticks per quarter note)\n")                   \
  IMPORT_REFUSAL(X, kMidiChunkPastEnd, "  Invalid MIDI file (chunk at 0x%X runs past the end)\n")  \
  IMPORT_REFUSAL(X, kMidiTrackPastEnd,                                                             \
                 "  Invalid MIDI file (track %02u runs past the end at 0x%X)\n")                   \
  IMPORT_REFUSAL(X, kMidiNoTracks, "  Invalid MIDI file (no MTrk chunk)\n")                        \
  IMPORT_REFUSAL(X, kMidiLongNumber,                                                               \
                 "  Invalid MIDI file (track %02u: number of more than four bytes at 0x%X)\n")     \
  IMPORT_REFUSAL(X, kMidiEventCut,                                                                 \
                 "  Invalid MIDI file (track %02u: event cut off by the end of the track "         \
                 "at 0x%X)\n")                                                                     \
  IMPORT_REFUSAL(X, kMidiLengthPastEnd,                                                            \
                 "  Invalid MIDI file (track %02u: length runs past the end of the track "         \
                 "at 0x%X)\n")                                                                     \
  IMPORT_REFUSAL(X, kMidiNoRunningStatus,                                                          \
                 "  Invalid MIDI file (track %02u: data byte without a running status at 0x%X)\n") \
  IMPORT_REFUSAL(X, kMidiBadStatus,                                                                \
                 "  Invalid MIDI file (track %02u: status byte %02X not allowed in a file "        \
                 "at 0x%X)\n")                                                                     \
  IMPORT_REFUSAL(X, kMidiBadDataByte,                                                              \
                 "  Invalid MIDI file (track %02u: data byte %02X with bit 7 set at 0x%X)\n")      \
  IMPORT_REFUSAL(X, kMidiTooLong,                                                                  \
                 "  MIDI file too long for a sequence (track %02u passes tick 4294967295)\n")      \
  IMPORT_REFUSAL(X, kRseqTrackTooFar,                                                              \
                 "  Sequence too large (track %02u would start past 16 MiB)\n")                    \
  IMPORT_REFUSAL(X, kRseqLoopTooFar,                                                               \
                 "  Sequence too large (the loop of track %02u would start past 16 MiB)\n")        \
  IMPORT_REFUSAL(X, kRseqTooLarge, "  Sequence too large (4 GiB or more)\n")                       \
  X(kMidiHeader, "", "  MIDI file: format %u, %u tracks, %u ticks per quarter note\n", kNothing)   \
  X(kMidiTrackCount, "", "  WARNING: The header names %u tracks, the file holds %u\n", kWarning)   \
  X(kMidiFormat2, "",                                                                              \
    "  WARNING: Format 2 MIDI file: only its first track is imported, %u events of %u more "       \
    "tracks dropped\n",                                                                            \
    kWarning)                                                                                      \
  X(kMidiAfterEnd, "", "  WARNING: Track %02u: %u bytes after its End of Track ignored\n",         \
    kWarning)                                                                                      \
  X(kMidiMoved, "", "  WARNING: %u events moved to the nearest tick at 96 per quarter note\n",     \
    kWarning)                                                                                      \
  X(kMidiRounded, "", "  WARNING: %u %s rounded to the nearest a sequence holds\n", kWarning)      \
  X(kMidiCutAtLoop, "", "  WARNING: %u notes cut at the loop's end\n", kWarning)                   \
  X(kMidiDropped, "", "  WARNING: %u %s dropped\n", kWarning)                                      \
  X(kMidiNotImported, "  WARNING: %u events not imported, see the log\n", "", kWarning)            \
  X(kRseqShared, "", "  %u repeated runs of commands written once and called\n", kNothing)         \
  X(kRseqTrack, "", "  Trk %02u: %u bytes at stream offset 0x%X\n", kNothing)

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
    "  Trk %02u cut short at 0x%X: work limit reached\n", kCutShort)                               \
  IMPORT_EVENTS(X)

// Takes only the name from each entry; the comma after the last one is allowed in an enum.
#define TONVERT_EVENT_NAME(name, printed, logged, tells) name,
// Numbered from 0 in table order: kFileName is 0, kTerminal 1, kCannotOpenInput 2. These numbers
// are also the indexes into kEventLines, so no enumerator may be given a value of its own. The
// byte-sized type leaves room for 256 events.
enum class Event : uint8_t { TONVERT_EVENTS(TONVERT_EVENT_NAME) };
#undef TONVERT_EVENT_NAME

// The event that reports a failed or skipped step. Must not be called with kDone: the sum would be
// 1 + 0 - 1 = 0, which is kFileName, and the cast would accept it silently.
constexpr Event eventOf(Outcome outcome) {
  // Both lists run in step from kTerminal on, so the distance from it carries over. For kTooLarge,
  // outcome 3, the sum is 1 + 3 - 1 = 3, the number of Event::kTooLarge. Counting from
  // Event::kTerminal instead of a fixed number lets events be added before it.
  return static_cast<Event>(static_cast<int>(Event::kTerminal) + static_cast<int>(outcome) - 1);
}

// One row of the table. The texts are views of string literals, which live as long as the program,
// so a row can be passed around by reference freely.
struct EventLines {
  // A format, not finished text. Empty means that Reporter::report prints nothing and does not
  // call the observer's printed().
  std::string_view printed;
  // Filled from the same arguments as the printed line, so the shorter of the two must use the
  // first ones: kTrackCutShort gets a track and an offset, prints the track and logs both.
  // Arguments left over are ignored.
  std::string_view logged;
  // Reporter does not read this itself. It hands its observer the Event, from which linesOf leads
  // here.
  Tells tells;
};

// Names are qualified by their place in the entry, which lets kTooLarge be both an event and a
// Tells value: here the last field becomes Tells::kTooLarge, while the enum above took the first.
#define TONVERT_EVENT_LINES(name, printed, logged, tells) {printed, logged, Tells::tells},
// Expanded from the same list as Event, so row and enumerator cannot drift apart, and the size
// follows from the number of entries. Being inline, it is one table for the whole program although
// many sources may include this header.
inline constexpr EventLines kEventLines[] = {TONVERT_EVENTS(TONVERT_EVENT_LINES)};
#undef TONVERT_EVENT_LINES

// The index is not checked, so `event` must be a real enumerator. Being constexpr, it lets
// Reporter::reportUnknownCommand compare its hand-built line with the table at compile time;
// changing that line here stops the build until both agree.
constexpr const EventLines& linesOf(Event event) { return kEventLines[static_cast<size_t>(event)]; }

}  // namespace tonvert
