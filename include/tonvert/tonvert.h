// tonvert: RSEQ sequence files to format-1 Standard MIDI Files, in memory.
//
// What it does: convert() takes the bytes of one RSEQ file and returns the
// Standard MIDI File the tonvert program would write for it, together with
// the text the program prints and logs for that file. For an input that the
// program converts without a file-system outcome (it cannot open the input,
// cannot write the output, the output would overwrite the input), `output`
// and `log` are byte for byte what the program prints to standard output
// and writes to tonvert.log.txt after the file's "NAME:" line, with
// Options::outputName in the "  Writing to ..." line, and `midi` is the
// content of the .mid file it writes.
//
// What it never does: open, read or write a file, print, exit, start a
// thread or keep anything between calls. It has no global state: distinct
// calls may run at the same time on any threads; one Options object may be
// shared by them.
//
// Bounds on any input, valid or hostile: a call ends. With loops = 1 it runs
// at most 1,000,000 + 64 x the input size commands and writes at most the
// smaller of 16 MiB + 64 x the input size and 2^31 bytes of track events; a
// song played `loops` times may run `loops` times as many commands (never
// more than 100,000,000 above the bound of one) and write `loops` times as
// many event bytes (never more than 2^31), so one call may return up to
// 2 GiB of MIDI data. `log` takes at most 16 MiB + 64 x the input size
// bytes, the "NAME:" line counted. Memory: the result, and while it is
// put together the tracks' events once more, plus a quarter of the input's
// size for loop detection (with loops above 1, a byte per input byte more)
// and 12 bytes per label record. An input of 4 GiB or
// more is refused unread. When memory runs out the call returns
// converted = false with "  Not enough memory" at the end of `output` and
// `log`, as the program does, having given back what it took (it throws
// std::bad_alloc only when not even that message can be stored).
//
// Needs C++20. Link the static library: CMake `find_package(tonvert CONFIG)`
// and the target `tonvert::tonvert`, or `pkg-config --cflags --libs tonvert`.
#pragma once

#if __cplusplus < 202002L
#error "tonvert.h needs C++20 (for example -std=c++20)"
#endif

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvert {

struct Options {
  bool ignoreJumps = false;       // -i
  bool extraControllers = false;  // -d
  int loops = 1;                  // --loops N (1 to 100)
  bool loopMarkers = false;       // --loop-markers
  std::string outputName;         // the output path named in "Writing to"; empty: `name` with its
                                  // extension replaced by ".mid"
};

struct Conversion {
  bool converted = false;  // a MIDI file was produced (false: refused, as the command line would)
  bool complete = false;   // converted and no track cut short
  std::vector<uint8_t> midi;  // the Standard MIDI File, empty when not converted
  std::string output;         // what the command line prints for this file, after its "%s:" line
  std::string log;            // what it logs for this file, after its "%s:" line
};

// Converts one RSEQ file held in memory; `name` stands for the file in messages.
// Throws std::invalid_argument when options.loops is outside 1..100; ignoreJumps wins over loops.
Conversion convert(std::span<const uint8_t> rseq, std::string_view name,
                   const Options& options = {});

// Converts as above and gathers the file's facts (below) in the same
// conversion, as info() gives them.
struct Info;
Conversion convert(std::span<const uint8_t> rseq, std::string_view name, const Options& options,
                   Info& info);

// What a sequence holds, as the conversion with the same options finds it
// (tonvert --json prints it). Absent facts are empty optionals. Seconds follow
// the MIDI file's tempo map as players read a format-1 file: every track's
// tempo events apply to all, 500,000 us per quarter note until the first, at
// 96 ticks per quarter note.
struct BlockInfo {
  std::string tag;  // the block's four identifier bytes
  uint64_t offset = 0;
  uint32_t size = 0;
};

struct LabelInfo {
  std::string name;     // its bytes as stored
  uint32_t offset = 0;  // stream offset
};

struct LoopInfo {
  uint64_t startTick = 0;  // where --loop-markers writes loopStart
  uint64_t endTick = 0;    // and loopEnd
  double startSeconds = 0;
  double endSeconds = 0;
};

// How a track's last run ended. kNone is never a TrackInfo's.
enum class TrackEnd : uint8_t { kNone, kEnd, kLoop, kEndlessLoop, kCutShort, kWorkLimit };
// "end", "loop", "endless loop", "cut short", "work limit" ("" for kNone).
std::string_view nameOf(TrackEnd end);

struct TrackInfo {
  int slot = 0;
  int channel = 0;
  uint32_t start = 0;  // the stream offset its last run started from
  uint64_t ticks = 0;  // of its End of Track event: the sum of the deltas
  double seconds = 0;
  uint64_t notes = 0;   // note-on events with a velocity above 0
  uint64_t events = 0;  // End of Track included
  TrackEnd end = TrackEnd::kNone;
  std::optional<LoopInfo> loop;
};

enum class Status : uint8_t {
  kConverted,
  kCutShort,
  kRefused,
  kNotOpened,
  kTooLarge,
  kNotEnoughMemory
};
// "converted", "cut short", "refused", "not opened", "too large", "not enough memory".
std::string_view nameOf(Status status);

struct Info {
  std::string file;              // the name given
  std::optional<uint64_t> size;  // of the input, when it was read
  Status status = Status::kConverted;
  // Refused: the first line printed for it; not opened, too large or not
  // enough memory: that line; cut short: the first "cut short" line of the
  // log; without indentation and line end.
  std::optional<std::string> reason;
  // In the order met; past 256 KiB + 16 x the input size at 84 bytes a block,
  // the rest are counted in blocksNotShown.
  std::vector<BlockInfo> blocks;
  uint64_t blocksNotShown = 0;
  // In key order. Names may overlap in the file: the labels shown are those
  // whose output, counted at 45 bytes + 8 per name byte,
  // fits in 512 KiB + 32 x the input size; the rest are in labelsNotShown.
  std::vector<LabelInfo> labels;
  uint64_t labelsNotShown = 0;
  std::vector<TrackInfo> tracks;  // one per MIDI track, in slot order
  std::optional<uint64_t> ticks;  // of the longest track
  std::optional<double> seconds;
  std::optional<double> loopSeconds;  // the loop that ends last, when a track loops
  std::optional<uint64_t> midiBytes;  // the size of the MIDI file convert() returns
  uint64_t warnings = 0;              // "WARNING" lines in the log
};

// The facts of one RSEQ file held in memory, converting it as convert() does.
// Throws std::invalid_argument as convert() does.
Info info(std::span<const uint8_t> rseq, std::string_view name, const Options& options = {});

// The facts as tonvert --json prints them: one line of JSON, ASCII only, with
// its line end (a name's byte that is no UTF-8 becomes \u00XX; name_hex
// holds the bytes).
std::string infoJson(const Info& info);
// The facts as tonvert --info prints them.
std::string infoText(const Info& info);

// The whole file as text (tonvert --list, doc/text-form.md), each byte of it
// once: directives for the header, the blocks and the label table, and the
// command stream a line per command reached from track 0's start; the
// `label` lines shown as in Info, with a line "; N labels not shown" for the
// rest. assemble() gives the file back from it. A file the container refuses:
// "; " and why. Out of memory: "; Not enough memory".
std::string listing(std::span<const uint8_t> rseq);

// An RSEQ file assembled from text (doc/text-form.md): a listing gives back
// the file it was made from, byte for byte; a hand-written stream gets the
// standard header, DATA block and, with labels, LABL block.
struct Assembly {
  std::vector<uint8_t> rseq;  // empty when errors > 0
  // "NAME:LINE:COLUMN: error: ..." and "...: warning: ...", without line
  // ends, in line order; past 100, one more line counts the rest.
  std::vector<std::string> diagnostics;
  uint64_t errors = 0;
};
// `name` stands for the text in the diagnostics. The file is at most 4 bytes
// per byte of text and 64 more, and below 4 GiB (a text of 4 GiB or more is
// not read); time and memory are in proportion to the text.
Assembly assemble(std::string_view text, std::string_view name);

// Importing a Standard MIDI File (formats 0, 1 and 2, divisions in ticks per
// quarter note) into an RSEQ file that convert() turns back into the same
// music at 96 ticks per quarter note: one track per MIDI channel used (slot =
// channel), notes, program changes, the controllers and pitch bend that
// commands write, tempo, markers as labels, and the loop marked by loopStart
// and loopEnd markers as a backwards jump in every track. What no command
// writes is dropped and counted in `log`. Bounds as convert()'s: work and
// memory grow linearly with the input; out of memory, imported = false with
// "  Not enough memory" at the end of `output` and `log`.
struct ImportOptions {
  // Also take the controllers other players loop by as loop points: 111 as
  // the loop's start (RPG Maker), 116 and 117 as start and end (EMIDI, XMI).
  // Without it they are controllers.
  bool loopCc = false;
  std::string outputName;  // the output path named in "Writing to"; empty: `name` with ".mid" or
                           // ".midi" (any case) replaced by ".rseq", else ".rseq" appended
};

struct Import {
  bool imported = false;      // an RSEQ file was made (false: refused)
  std::vector<uint8_t> rseq;  // the RSEQ file, empty when not imported
  std::string output;  // the lines for this file after its "NAME:" line: "  Track NN OK" per track
                       // written and a summary warning, or the reason it was refused
  std::string log;     // what is logged for it after its "NAME:" line
};

// Imports one MIDI file held in memory; `name` stands for the file in messages.
Import fromMidi(std::span<const uint8_t> midi, std::string_view name,
                const ImportOptions& options = {});

const char* version();  // "0.3.0" or whatever the project's version is

}  // namespace tonvert
