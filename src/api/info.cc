/*
 * Gathers what is known of one input while it is converted, and settles it into an Info. Events
 * arrive through printed and logged, which keep the lines that may become the reason; container
 * and sequence take the blocks, labels and tracks. Nothing is decided until settle, which picks
 * the status and drops the facts of a refused or failed file. Labels stay in their table and are
 * read from the input's bytes on demand, so those bytes must outlive forEachLabel and take.
 */
#include "api/info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "midi/track_reading.h"

namespace tonvert {
namespace {

constexpr uint32_t kDefaultTempo = 500000;  // us per quarter note

// A line without its indentation and line end.
std::string bare(std::string_view line) {
  // For a line of spaces only, find_first_not_of gives npos, and the minimum then removes the
  // whole line instead of running past it.
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

// The tempo map of all tracks: seconds at any tick.
class TempoMap {
 public:
  void add(uint64_t tick, uint32_t tempo) { changes_.push_back({tick, tempo, 0}); }
  // Must run after the last add and before seconds: it sorts the changes and sums the time up to
  // each one. The sort is stable, so of several changes at one tick the last added holds from
  // there on; those before it span no time.
  void settle() {
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    uint64_t tick = 0;
    uint32_t tempo = kDefaultTempo;
    double seconds = 0;
    for (Change& change : changes_) {
      seconds += span(change.tick - tick, tempo);
      change.seconds = seconds;
      tick = change.tick;
      tempo = change.tempo;
    }
  }
  double seconds(uint64_t tick) const {
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                        [](uint64_t t, const Change& c) { return t < c.tick; });
    // Before the first change the default tempo holds: a quarter note's worth of ticks takes 0.5
    // s.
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
    return static_cast<double>(ticks) * tempo / 1e6 / kTicksPerQuarterNote;
  }
  std::vector<Change> changes_;
};

}  // namespace

std::string_view nameOf(TrackEnd end) {
  // Indexed by the enumerator's value, so the names must stay in the order of the enum.
  constexpr std::string_view kNames[] = {"",          "end",       "loop", "endless loop",
                                         "cut short", "work limit"};
  return kNames[static_cast<size_t>(end)];
}

std::string_view nameOf(Status status) {
  constexpr std::string_view kNames[] = {"converted",  "cut short", "refused",
                                         "not opened", "too large", "not enough memory"};
  return kNames[static_cast<size_t>(status)];
}

void InfoGatherer::printed(Event event, std::string_view text) {
  if (!firstPrinted_) firstPrinted_ = bare(text);
  switch (const Tells tells = linesOf(event).tells) {
    case Tells::kNoMemory:
      // Running out of memory replaces an earlier failure, while the outcomes below only fill an
      // empty one. The size is dropped too.
      failed_ = Status::kNotEnoughMemory;
      failure_ = bare(text);
      info_.size.reset();
      break;
    case Tells::kNotOpened:
    case Tells::kTooLarge:
      if (!failed_) {
        failed_ = tells == Tells::kNotOpened ? Status::kNotOpened : Status::kTooLarge;
        failure_ = bare(text);
      }
      break;
    case Tells::kRefused:
      refused_ = true;
      break;
    case Tells::kCutShort:
      if (!cutShortPrinted_) cutShortPrinted_ = bare(text);
      break;
    case Tells::kNothing:
    case Tells::kWarning:
      break;
  }
}

void InfoGatherer::logged(Event event, std::string_view text) {
  const Tells tells = linesOf(event).tells;
  if (tells == Tells::kWarning) ++info_.warnings;
  if (tells == Tells::kCutShort && !cutShortLogged_) cutShortLogged_ = bare(text);
}

void InfoGatherer::container(const Container& container) {
  // The output limit grows with the file and is shared out at a fixed cost per block. Blocks past
  // that count are only counted.
  const uint64_t shown = blockOutputLimit(container.file.size()) / kBlockOutputCost;
  for (const Block& block : container.blocks) {
    if (info_.blocks.size() == shown) {
      ++info_.blocksNotShown;
      continue;
    }
    std::string tag(4, '\0');
    // The tag's lowest byte is its first character: 0x44434241 becomes "ABCD".
    for (int i = 0; i < 4; ++i) tag[i] = static_cast<char>(block.tag >> (8 * i));
    info_.blocks.push_back({std::move(tag), block.offset, block.size});
  }
}

void InfoGatherer::sequence(const Sequence& sequence, LabelTable labels,
                            std::span<const uint8_t> file) {
  info_.midiBytes = midiFileSize(*sequence.tracks);
  labels_ = std::move(labels);
  file_ = file;
  shownLabels_ = labels_.shownWithin(labelOutputLimit(file.size()));
  info_.labelsNotShown = labels_.size() - shownLabels_;
  TempoMap tempos;
  for (const TrackState& track : *sequence.tracks) {
    // An empty slot gets no row, so a row's place in info_.tracks may differ from its slot number.
    if (track.eventBytes.empty()) continue;
    TrackInfo& row = info_.tracks.emplace_back();
    row.slot = row.channel = track.index;
    const TrackFacts& fact = sequence.facts[track.index];
    row.start = fact.start;
    row.end = fact.end;
    row.ticks = forEachEvent(track.eventBytes, [&](uint64_t tick, std::span<const uint8_t> event) {
      ++row.events;
      // A note-on with velocity 0 is a note-off in MIDI, so it counts as an event but not as a
      // note.
      if ((event[0] & 0xF0) == 0x90 && event.size() == 3 && event[2] != 0) ++row.notes;
      if (event.size() == 6 && event[0] == 0xFF && event[1] == 0x51 && event[2] == 3) {
        // The three data bytes are big-endian: 07 A1 20 gives 500000 us per quarter note.
        tempos.add(tick, static_cast<uint32_t>(event[3] << 16 | event[4] << 8 | event[5]));
      }
    });
    if (fact.loops) row.loop = LoopInfo{fact.loopStart, fact.loopEnd, 0, 0};
  }
  // Seconds wait for a second pass, since a tempo change in a later track also alters the times of
  // the earlier ones.
  tempos.settle();
  const LoopInfo* lastLoop = nullptr;
  for (TrackInfo& row : info_.tracks) {
    row.seconds = tempos.seconds(row.ticks);
    // The longest track gives the file's length; ticks and seconds are set together, and on a tie
    // the first track stays.
    if (!info_.ticks || row.ticks > *info_.ticks) {
      info_.ticks = row.ticks;
      info_.seconds = row.seconds;
    }
    if (!row.loop) continue;
    row.loop->startSeconds = tempos.seconds(row.loop->startTick);
    row.loop->endSeconds = tempos.seconds(row.loop->endTick);
    // The loop that ends last gives the file's loop length. The pointer stays valid because no row
    // is added in this pass.
    if (!lastLoop || row.loop->endTick > lastLoop->endTick) lastLoop = &*row.loop;
  }
  if (lastLoop) info_.loopSeconds = lastLoop->endSeconds - lastLoop->startSeconds;
}

void InfoGatherer::forEachLabel(
    const std::function<void(std::string_view, uint32_t)>& visit) const {
  for (size_t i = 0; i < shownLabels_; ++i) visit(labels_.name(i, file_), labels_[i].key);
}

Info InfoGatherer::take() {
  // Settling comes first: it sets shownLabels_ to 0 for a refused or failed file, so no labels are
  // copied for it. The facts are then moved out, which leaves the gatherer spent.
  settle();
  forEachLabel([this](std::string_view name, uint32_t offset) {
    info_.labels.push_back({std::string(name), offset});
  });
  return std::move(info_);
}

const Info& InfoGatherer::settle() {
  if (failed_ || refused_) {
    // A failure outranks a refusal and brings its own line; a refusal is explained by the first
    // line printed for the file.
    info_.status = failed_.value_or(Status::kRefused);
    info_.reason = failed_ ? failure_ : firstPrinted_;
    // A file refused or failed has no facts of its conversion; their
    // storage goes, as memory may have run out.
    info_.midiBytes.reset();
    labels_ = LabelTable();
    shownLabels_ = 0;
    info_.labelsNotShown = 0;
    std::vector<TrackInfo>().swap(info_.tracks);
    info_.ticks.reset();
    info_.seconds.reset();
    info_.loopSeconds.reset();
  } else if (cutShortPrinted_) {
    info_.status = Status::kCutShort;
    // The logged line is preferred as the reason, but only a printed one makes the file count as
    // cut short.
    info_.reason = cutShortLogged_ ? cutShortLogged_ : cutShortPrinted_;
  }
  return info_;
}

}  // namespace tonvert
