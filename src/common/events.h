// What the conversion of one file reports, as typed events: the outcome of
// each step of its input and output, what the container holds, how each
// track runs and ends, each warning. One table gives every event's line for
// the user (printed) and for the conversion log; the facts of a file
// (api/info.h) are gathered from the same events, never from their text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tonvert {

// What a step of the input or the output came to. All but kDone and
// kExistsKept fail the file; all but kDone are events of their own.
enum class Outcome : uint8_t {
  kDone,
  kTerminal,  // standard output is a terminal
  kCannotOpenInput,
  kTooLarge,  // kMaxInputSize bytes or more
  kIsTheInput,
  kWrittenEarlier,  // the output is one this run wrote from another input
  kExistsKept,
  kCannotOpen,
  kCannotWrite,
  kNotEnoughMemory,
};

enum class Event : uint8_t {
  kFileName,
  // The outcomes in their order, from kTerminal on.
  kTerminal,
  kCannotOpenInput,
  kTooLarge,
  kIsTheInput,
  kWrittenEarlier,
  kExistsKept,
  kCannotOpen,
  kCannotWrite,
  kNotEnoughMemory,
  kNoLog,
  kWritingTo,
  // The container.
  kStateReset,
  kReadingHeader,
  kBadHeader,  // refused
  kHeaderOk,
  kHeader,
  kBlockPastEnd,
  kDataBlock,
  kLabelTable,
  kLabelTablePastEnd,
  kLabelLimit,
  kLabelRecordPastEnd,
  kLabelsRead,
  kNoData,  // refused
  // The tracks.
  kBeginDecoding,
  kTrackStarted,
  kCall,
  kJump,
  kEndlessLoop,
  kTrackEnd,
  kUnknownCommand,
  kNoSlot,
  kSlotRanOut,
  kTrackOk,
  kTrackCutShort,
  kTrackWorkLimit,
  kCount,
};

constexpr Event eventOf(Outcome outcome) {
  return static_cast<Event>(static_cast<int>(Event::kTerminal) + static_cast<int>(outcome) - 1);
}

// An event's lines, each a format of formatMessage (report.h); empty: none.
struct EventLines {
  std::string_view printed;
  std::string_view logged;
  bool warning = false;  // counted in the facts when logged
};

inline constexpr std::array<EventLines, static_cast<size_t>(Event::kCount)> kEventLines = [] {
  std::array<EventLines, static_cast<size_t>(Event::kCount)> t{};
  const auto set = [&t](Event event, EventLines lines) { t[static_cast<size_t>(event)] = lines; };
  set(Event::kFileName, {"%s:\n", "%s:\n"});
  set(Event::kTerminal, {"  Standard output is a terminal, no MIDI written\n",
                         "  Standard output is a terminal, no MIDI written\n"});
  set(Event::kCannotOpenInput, {"  Couldn't open file\n", "  Failed\n"});
  set(Event::kTooLarge, {"  File too large (4 GiB or more)\n", "  Too large\n"});
  set(Event::kIsTheInput, {"  Output would overwrite the input\n", "  Target is the input file\n"});
  set(Event::kWrittenEarlier, {"  Output would overwrite an output of this run\n",
                               "  Target written earlier in this run\n"});
  set(Event::kExistsKept, {"  Output exists, not replaced\n", "  Target exists, kept\n"});
  set(Event::kCannotOpen, {"  Cannot open output Midi file\n", "  Can't open target\n"});
  set(Event::kCannotWrite, {"  Cannot write output Midi file\n", "  Can't write target\n"});
  set(Event::kNotEnoughMemory, {"  Not enough memory\n", "  Not enough memory\n"});
  set(Event::kNoLog, {"  Cannot create %s, no log is written\n", ""});
  set(Event::kWritingTo, {"", "  Writing to %s\n"});
  set(Event::kStateReset, {"", "  State reset successfully\n"});
  set(Event::kReadingHeader, {"", "  Attempting to read RSEQ chunk...\n"});
  set(Event::kBadHeader, {"Invalid RSEQ file (bad RSEQ chunk)\n", "  Bad RSEQ chunk\n"});
  set(Event::kHeaderOk, {"", "  RSEQ chunk OK\n"});
  set(Event::kHeader, {"",
                       "    Chunk ID          = 0x%08X\n    Chunk Magic       = 0x%08X\n"
                       "    Chunk size        = %u bytes\n    Chunk header size = %u bytes\n"
                       "    Chunk block count = %u blocks\n"});
  set(Event::kBlockPastEnd, {"", "  WARNING: Block at 0x%X runs past the end of the file\n", true});
  set(Event::kDataBlock,
      {"",
       "  Have DATA chunk\n    Chunk ID     = 0x%08X\n    Chunk size   = %u bytes\n"
       "    Chunk offset = %u bytes (relative)\n    Seq. offset  = %u bytes (absolute)\n"});
  set(Event::kLabelTable, {"", "  Have LABL chunk\n"});
  set(Event::kLabelTablePastEnd,
      {"", "  WARNING: Label table runs past the end of the file\n", true});
  set(Event::kLabelLimit,
      {"", "  WARNING: Label work limit reached, further label records ignored\n", true});
  set(Event::kLabelRecordPastEnd,
      {"", "  WARNING: Label record at 0x%X runs past the end of the file\n", true});
  set(Event::kLabelsRead, {"", "  Read %u labels\n"});
  set(Event::kNoData, {"Not enough data to decode with\n",
                       "  Insufficient data (exit code 0x%02X, needed 0x%02X)\n"});
  set(Event::kBeginDecoding, {"", "  Begin decoding...\n"});
  set(Event::kTrackStarted, {"", "  Trk %02u started from 0x%X...\n"});
  set(Event::kCall, {"", "  Trk %02u: Call to 0x%X\n"});
  set(Event::kJump, {"", "  Trk %02u: Jump (%s) to 0x%X\n"});
  set(Event::kEndlessLoop, {"", "  Trk %02u: Endless loop at 0x%X, track ended\n"});
  set(Event::kTrackEnd, {"", "  Trk %02u End at 0x%X.\n"});
  set(Event::kUnknownCommand, {"", "  WARNING: Unknown command %02X\n", true});
  set(Event::kNoSlot, {"", "  WARNING: Trk %02u: no track slot %u, open-track ignored\n", true});
  set(Event::kSlotRanOut,
      {"", "  WARNING: Trk %02u: track %02u has run 16 times, open-track ignored\n", true});
  set(Event::kTrackOk, {"  Track %02u OK\n", "  Trk %02u OK\n"});
  set(Event::kTrackCutShort, {"  Track %02u cut short\n", "  Trk %02u cut short at 0x%X\n"});
  set(Event::kTrackWorkLimit,
      {"  Track %02u cut short\n", "  Trk %02u cut short at 0x%X: work limit reached\n"});
  return t;
}();

constexpr const EventLines& linesOf(Event event) { return kEventLines[static_cast<size_t>(event)]; }

}  // namespace tonvert
