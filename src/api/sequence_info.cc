/*
 * Runs a real conversion and gathers facts as it goes: wrappers around the reporter, the source
 * and the output note what passes through them, and inspectInput turns their notes into an Info.
 * Status, warnings and blocks are filled in even for a refused input, while labels and tracks
 * follow only when a MIDI size was committed. Times need two passes over the tracks, since a tempo
 * change found in one track applies to the others too.
 */
#include "api/sequence_info.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/track_reading.h"

namespace tonvert {
namespace {

// A double, so that dividing by it keeps fractions: 96 ticks at the default tempo last 0.5 s.
constexpr double kTicksPerQuarter = 96;
constexpr uint32_t kDefaultTempo = 500000;  // us per quarter note

// A line without its indentation and line end.
std::string bare(std::string_view line) {
  // For a line of spaces only the search gives npos, which min() cuts to the line's size, leaving
  // it empty.
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

// Keeps what the facts need of the messages and passes the log on.
class FactReporter : public Reporter {
 public:
  explicit FactReporter(Reporter* log) : log_(log) {}
  void print(std::string_view text) override {
    // The first printed line becomes the reason when no MIDI file results, so later ones must not
    // replace it.
    if (!firstPrinted) firstPrinted = bare(text);
    if (!cutShortPrinted && text.find("cut short") != std::string_view::npos) {
      cutShortPrinted = bare(text);
    }
  }
  void log(std::string_view text) override {
    // Counts calls, not lines: a text adds one at most, and only when it begins with the marker.
    if (text.starts_with("  WARNING")) ++warnings;
    if (!cutShortLogged && text.find("cut short") != std::string_view::npos) {
      cutShortLogged = bare(text);
    }
    if (log_) log_->log(text);
  }

  uint64_t warnings = 0;
  std::optional<std::string> firstPrinted;
  std::optional<std::string> cutShortPrinted;
  std::optional<std::string> cutShortLogged;

 private:
  // Not owned, and may be null: the facts are still kept then.
  Reporter* log_;
};

// Remembers the input's bytes and what reading them came to.
class WatchedInput : public InputSource {
 public:
  explicit WatchedInput(InputSource& input) : input_(input) {}
  Outcome read(std::span<const uint8_t>& bytes) override {
    outcome = input_.read(bytes);
    // A view of the source's bytes, not a copy, so release() empties it before the source lets go
    // of them.
    this->bytes = bytes;
    return outcome;
  }
  void release() override {
    bytes = {};
    input_.release();
  }

  // Stands if the conversion ends without a read, which then reports "not opened".
  Outcome outcome = Outcome::kCannotOpenInput;
  std::span<const uint8_t> bytes;

 private:
  InputSource& input_;
};

// Writes nothing: measures the MIDI file.
class MeasuringOutput : public Output {
 public:
  Outcome locate(std::string_view midiPath, std::string_view& shown) override {
    shown = midiPath;
    return Outcome::kDone;
  }
  Outcome commit(std::span<const std::span<const uint8_t>> pieces) override {
    uint64_t size = 0;
    for (std::span<const uint8_t> piece : pieces) size += piece.size();
    midiBytes = size;
    return Outcome::kDone;
  }
  void release() override {
    // Dropping the size makes the file count as not measured, even if a commit came before; the
    // flag then picks the status.
    midiBytes.reset();
    outOfMemory = true;
  }

  std::optional<uint64_t> midiBytes;
  bool outOfMemory = false;
};

// The tempo map of all tracks: seconds at any tick.
class TempoMap {
 public:
  void add(uint64_t tick, uint32_t tempo) { changes_.push_back({tick, tempo, 0}); }
  void settle() {
    // Stable, so of several changes at one tick the one added last stays last, and that is the one
    // seconds() finds.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    uint64_t tick = 0;
    uint32_t tempo = kDefaultTempo;
    double seconds = 0;
    for (Change& change : changes_) {
      // The stretch before a change runs at the tempo before it. With a change to 250000 at tick
      // 96, that change is stored at 0.5 s.
      seconds += span(change.tick - tick, tempo);
      change.seconds = seconds;
      tick = change.tick;
      tempo = change.tempo;
    }
  }
  double seconds(uint64_t tick) const {
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                        [](uint64_t t, const Change& c) { return t < c.tick; });
    // No change at or before this tick, so the default tempo holds from tick 0. In the example
    // above, tick 192 takes the other path: 0.5 + 0.25 = 0.75 s.
    if (after == changes_.begin()) return span(tick, kDefaultTempo);
    const Change& last = *(after - 1);
    return last.seconds + span(tick - last.tick, last.tempo);
  }

 private:
  struct Change {
    uint64_t tick;
    uint32_t tempo;
    double seconds;  // at the tick
  };
  static double span(uint64_t ticks, uint32_t tempo) {
    // Converted to double before multiplying, so a large tick count cannot overflow an integer.
    return static_cast<double>(ticks) * tempo / 1e6 / kTicksPerQuarter;
  }
  std::vector<Change> changes_;
};

// Indexed by the numeric value of a track's end, so the order here must follow that enum.
constexpr const char* kEndNames[] = {"", "end", "loop", "endless loop", "cut short", "work limit"};

// The order of the tests matters: running out of memory or failing to read also leaves nothing
// measured, and would otherwise show as "refused".
std::string_view statusOf(Outcome read, bool outOfMemory, bool measured, bool complete) {
  if (outOfMemory) return "not enough memory";
  if (read == Outcome::kCannotOpenInput) return "not opened";
  if (read == Outcome::kTooLarge) return "too large";
  if (!measured) return "refused";
  return complete ? "converted" : "cut short";
}

}  // namespace

Info inspectInput(InputSource& source, std::string_view name, const Options& options,
                  ConverterState& state, Reporter* log) {
  Info info;
  info.file = name;
  FactReporter reporter(log);
  reporter.startFileLog(name);
  WatchedInput input(source);
  MeasuringOutput output;
  SequenceFacts facts;
  const bool complete = convertInput(input, output, name, options, state, reporter, &facts);
  const bool measured = output.midiBytes.has_value();
  if (input.outcome == Outcome::kDone && !output.outOfMemory) {
    info.size = input.bytes.size();
    // A read can report kDone with more bytes than the limit; the status is then "too large", yet
    // the size is still given.
    if (input.bytes.size() > kMaxInputSize) input.outcome = Outcome::kTooLarge;
  }
  info.status = statusOf(input.outcome, output.outOfMemory, measured, complete);
  info.warnings = reporter.warnings;
  if (!measured) {
    info.reason = reporter.firstPrinted;
  } else if (!complete) {
    // The logged line is preferred, and the printed one serves only when none was logged.
    info.reason = reporter.cutShortLogged ? reporter.cutShortLogged : reporter.cutShortPrinted;
  }
  for (const BlockFacts& block : facts.blocks) {
    std::string tag(4, '\0');
    // The lowest byte comes first: 0x44434241 gives "ABCD".
    for (int i = 0; i < 4; ++i) tag[i] = static_cast<char>(block.tag >> (8 * i));
    info.blocks.push_back({std::move(tag), block.offset, block.size});
  }
  if (!measured) return info;
  info.midiBytes = output.midiBytes;
  uint64_t nameBudget = labelTextLimit(input.bytes.size());
  for (size_t i = 0; i < state.labels.size(); ++i) {
    // Names are looked up in the input's bytes, so this must run while the input is still held.
    info.labels.push_back(
        {std::string(state.labels.name(i, input.bytes, nameBudget)), state.labels[i].key});
  }
  TempoMap tempos;
  for (const TrackState& track : state.tracks) {
    if (track.eventBytes.empty()) continue;
    TrackInfo& row = info.tracks.emplace_back();
    row.slot = row.channel = track.index;
    // Indexed by the track's own index, not by its row: skipped empty tracks make the two differ.
    const TrackFacts& fact = facts.tracks[track.index];
    row.start = fact.start;
    row.end = kEndNames[static_cast<size_t>(fact.end)];
    row.ticks = forEachEvent(track.eventBytes, [&](uint64_t tick, std::span<const uint8_t> event) {
      ++row.events;
      // A note-on with velocity 0 is a note-off in MIDI, so it is not counted as a note.
      if ((event[0] & 0xF0) == 0x90 && event.size() == 3 && event[2] != 0) ++row.notes;
      // The tempo meta event, FF 51 03 and three bytes, highest first: 07 A1 20 is 500000.
      if (event.size() == 6 && event[0] == 0xFF && event[1] == 0x51 && event[2] == 3) {
        tempos.add(tick, static_cast<uint32_t>(event[3] << 16 | event[4] << 8 | event[5]));
      }
    });
    // The two zeros are seconds, filled in once the tempo map is settled.
    if (fact.loops) row.loop = LoopInfo{fact.loopStart, fact.loopEnd, 0, 0};
  }
  tempos.settle();
  // Points into info.tracks, which must not grow in the loop below.
  const LoopInfo* lastLoop = nullptr;
  for (TrackInfo& row : info.tracks) {
    row.seconds = tempos.seconds(row.ticks);
    // The first row sets the length even at 0 ticks; after that only a longer one replaces it.
    if (!info.ticks || row.ticks > *info.ticks) {
      info.ticks = row.ticks;
      info.seconds = row.seconds;
    }
    if (!row.loop) continue;
    row.loop->startSeconds = tempos.seconds(row.loop->startTick);
    row.loop->endSeconds = tempos.seconds(row.loop->endTick);
    // The loop that ends last gives the file's loop length; on a tie the earlier track keeps it.
    if (!lastLoop || row.loop->endTick > lastLoop->endTick) lastLoop = &*row.loop;
  }
  if (lastLoop) info.loopSeconds = lastLoop->endSeconds - lastLoop->startSeconds;
  return info;
}

Info inspect(std::span<const uint8_t> rseq, std::string_view name, const Options& options) {
  if (!loopsAllowed(options.loops)) {
    throw std::invalid_argument("tonvert::inspect: loops must be 1 to 100, not " +
                                std::to_string(options.loops));
  }
  InputSource input(rseq);
  ConverterState state;
  return inspectInput(input, name, options, state, nullptr);
}

}  // namespace tonvert
