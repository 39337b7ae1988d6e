#include "import/importer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/midi_input.h"
#include "import/rseq_commands.h"
#include "import/sharing.h"
#include "midi/byte_buffer.h"
#include "rseq/writer.h"

namespace tonvert {
namespace {

constexpr uint32_t kNil = UINT32_MAX;
constexpr uint64_t kNone = UINT64_MAX;
// The last tick a track's clock reaches: the decoder's clock is 32 bits.
constexpr uint64_t kLastTick = UINT32_MAX;
// Track starts and jump targets are three-byte stream offsets.
constexpr uint64_t kAddressReach = uint64_t{1} << 24;
// The label at a loop's start: the marker players take for it, and one the
// importer reads as a loop point, not as a label, when the file comes back.
constexpr std::string_view kLoopLabel = "loopStart";

// The markers tonvert writes of its own: loop points and jumps.
bool isOwnMarker(std::string_view text) {
  static constexpr std::string_view kOwn[] = {"loopStart",
                                              "loopEnd",
                                              "Jump (forwards, taken)",
                                              "Jump (backwards, taken)",
                                              "Jump (forwards, ignored)",
                                              "Jump (backwards, ignored)",
                                              "Jump (backwards, Track End)"};
  return std::find(std::begin(kOwn), std::end(kOwn), text) != std::end(kOwn);
}

std::string_view textOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What is dropped, by kind, in the order the log names them.
enum Drop : uint8_t {
  kPolyPressure,
  kChannelPressure,
  kSystemExclusive,
  kUnmatchedOff,
  kOtherDataEntry,
  kAfterLoop,
  kDropKinds
};
constexpr std::string_view kDropNames[kDropKinds] = {"polyphonic pressure events",
                                                     "channel pressure events",
                                                     "system exclusive events",
                                                     "note-offs without a sounding note",
                                                     "data entries of parameters without a command",
                                                     "events after the loop's end"};

std::string metaKind(uint8_t type) {
  switch (type) {
    case 0x00:
      return "sequence number events";
    case 0x01:
      return "text events";
    case 0x02:
      return "copyright events";
    case 0x03:
      return "track name events";
    case 0x04:
      return "instrument name events";
    case 0x05:
      return "lyric events";
    case 0x07:
      return "cue point events";
    case 0x08:
      return "program name events";
    case 0x09:
      return "device name events";
    case 0x20:
      return "channel prefix events";
    case 0x21:
      return "port events";
    case 0x54:
      return "SMPTE offset events";
    case 0x58:
      return "time signature events";
    case 0x59:
      return "key signature events";
    case 0x7F:
      return "sequencer-specific events";
    default: {
      std::string kind;
      appendMessage(kind, "meta events of type %02X", {type});
      return kind;
    }
  }
}

// What is rounded, by kind.
enum Rounded : uint8_t { kTempo, kPitchBend, kLoopController, kNoteLength, kRoundedKinds };
constexpr std::string_view kRoundedNames[kRoundedKinds] = {
    "tempo changes", "pitch bends", "controller 111 values", "note lengths past 4294967295 ticks"};

// The tempo word whose period (as the decoder writes it) is nearest
// `micros` per quarter note.
uint16_t tempoFor(uint32_t micros, bool& exact) {
  const auto periodOf = [](uint32_t tempo) -> uint32_t {
    return tempo < 4 ? 0xFFFFFF : 60000000 / tempo;
  };
  const auto distance = [micros, &periodOf](uint32_t tempo) {
    const uint32_t period = periodOf(tempo);
    return period > micros ? period - micros : micros - period;
  };
  const uint32_t guess = micros == 0 ? 0xFFFF : std::min<uint32_t>(60000000 / micros, 0xFFFF);
  uint32_t best = guess;
  for (uint32_t tempo = guess > 2 ? guess - 2 : 0; tempo <= std::min<uint32_t>(guess + 2, 0xFFFF);
       ++tempo) {
    if (distance(tempo) < distance(best)) best = tempo;
  }
  exact = distance(best) == 0;
  return static_cast<uint16_t>(best);
}

// A MIDI track as the first reading finds it.
struct Source {
  uint16_t channels = 0;  // those of its channel events
  uint64_t events = 0;
  uint64_t lastTick = 0;
  bool loops = false;
  bool ownLoop = false;        // tonvert's loop of this track alone
  uint64_t loopStart = kNone;  // the ordinal of its loop's start event; kNone: the track's start
  uint64_t loopEnd = kNone;    // of its end event (the last event when none is marked)
  uint64_t loopStartTick = 0;
  uint64_t loopEndTick = 0;
  Buffer<uint32_t> lengths;  // of its notes in note-on order (their start ticks while they sound)
  uint32_t nextNote = 0;     // the second reading's note-on count
  uint16_t drives = 0;       // the slots whose loop it gives
  uint16_t feeds = 0;        // the slots its events go to
};

// An RSEQ track.
struct Slot {
  bool used = false;
  ByteBuffer body;
  Buffer<uint32_t> starts;  // of its commands
  uint64_t clock = 0;       // where the body's time stands, at 96 ticks per quarter note
  uint64_t lastEnd = 0;     // the latest end of its notes
  std::vector<std::pair<uint64_t, std::string_view>> labels;  // body offset, name
  int loopSource = -1;
  bool stopped = false;  // past its loop's end
  uint64_t loopLabel = kNone;
  uint64_t loopStart = 0;
  uint64_t loopEnd = 0;
  uint64_t jumpAt = 0;  // body offset of the jump's address
  // The parameter the data entry sets: 0 none, 1 registered, 2 non-registered.
  uint8_t parameter = 0;
  uint8_t parameterMsb = 0x7F;
  uint8_t parameterLsb = 0x7F;
};

class Importer {
 public:
  Importer(std::span<const uint8_t> midi, const ImportOptions& options, Reporter& reporter)
      : midi_(midi), options_(options), reporter_(reporter) {}

  bool run(std::string_view shown, std::vector<uint8_t>& rseq) {
    if (const auto fault = readMidiLayout(midi_, layout_)) return refuse(*fault);
    division_ = layout_.division;
    exactStep_ = division_ / std::gcd(division_, uint64_t{kTicksPerQuarterNote});
    reporter_.report(Event::kMidiHeader, {layout_.format, layout_.tracks.size(), layout_.division});
    if (layout_.declaredTracks != layout_.tracks.size()) {
      reporter_.report(Event::kMidiTrackCount, {layout_.declaredTracks, layout_.tracks.size()});
    }
    imported_ = layout_.format == 2 ? 1 : layout_.tracks.size();
    if (!skipRest()) return false;
    reporter_.report(Event::kWritingTo, {shown});
    sources_.resize(imported_);
    const auto first = [this](uint32_t t, uint64_t ordinal, const MidiEvent& e) {
      return this->first(t, ordinal, e);
    };
    if (!each(false, first)) return false;
    if (shared(&Source::channels)) {
      for (Source& s : sources_) s.lengths.clear();
      heads_.fill(kNil);
      tails_.fill(kNil);
      notes_.clear();
      free_ = kNil;
      rounded_[kNoteLength] = 0;
      drops_[kUnmatchedOff] = 0;
      moved_ = 0;
      if (!each(true, first)) return false;
    }
    settleNotes();
    settleLoops();
    const auto second = [this](uint32_t t, uint64_t ordinal, const MidiEvent& e) {
      return this->second(t, ordinal, e);
    };
    if (!each(shared(&Source::feeds), second)) return false;
    for (Source& s : sources_) Buffer<uint32_t>().swap(s.lengths);  // before the file is made
    for (uint32_t t = 0; t < imported_; ++t) {
      if (afterEnd_.size() > t && afterEnd_[t] != 0) {
        reporter_.report(Event::kMidiAfterEnd, {t, afterEnd_[t]});
      }
    }
    if (!finish(rseq)) return false;
    tell();
    return true;
  }

 private:
  bool refuse(const MidiFault& fault) {
    fault.report(reporter_);
    return false;
  }

  // Format 2: the tracks after the first are read for faults and counted.
  bool skipRest() {
    if (imported_ == layout_.tracks.size()) return true;
    uint64_t events = 0;
    for (size_t t = imported_; t < layout_.tracks.size(); ++t) {
      MidiTrackReader reader(midi_, layout_.tracks[t], static_cast<uint32_t>(t));
      MidiEvent event;
      while (reader.next(event)) ++events;
      if (reader.fault()) return refuse(*reader.fault());
    }
    reporter_.report(Event::kMidiFormat2, {events, layout_.tracks.size() - imported_});
    notImported_ += events;
    return true;
  }

  // Calls visit(track, ordinal, event) for every event of the imported
  // tracks, in time order (ties in track order) when `merge`, else track by
  // track; false at a fault or when `visit` refuses the file.
  template <typename Visit>
  bool each(bool merge, Visit&& visit) {
    afterEnd_.assign(imported_, 0);
    if (!merge) {
      for (uint32_t t = 0; t < imported_; ++t) {
        MidiTrackReader reader(midi_, layout_.tracks[t], t);
        MidiEvent event;
        for (uint64_t ordinal = 0; reader.next(event); ++ordinal) {
          if (!visit(t, ordinal, event)) return false;
        }
        if (reader.fault()) return refuse(*reader.fault());
        afterEnd_[t] = reader.afterEnd();
      }
      return true;
    }
    struct Head {
      uint64_t tick;
      uint32_t track;
    };
    const auto later = [](const Head& a, const Head& b) {
      return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
    };
    std::vector<MidiTrackReader> readers;
    readers.reserve(imported_);
    std::vector<MidiEvent> events(imported_);
    std::vector<uint64_t> ordinals(imported_, 0);
    std::vector<Head> heap;
    heap.reserve(imported_);
    for (uint32_t t = 0; t < imported_; ++t) {
      readers.emplace_back(midi_, layout_.tracks[t], t);
      if (readers[t].next(events[t])) {
        heap.push_back({events[t].tick, t});
      } else if (readers[t].fault()) {
        return refuse(*readers[t].fault());
      }
    }
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const uint32_t t = heap.back().track;
      heap.pop_back();
      // The track reads on while its events come before every other's.
      for (;;) {
        if (!visit(t, ordinals[t]++, events[t])) return false;
        if (!readers[t].next(events[t])) {
          if (readers[t].fault()) return refuse(*readers[t].fault());
          afterEnd_[t] = readers[t].afterEnd();
          break;
        }
        const Head next{events[t].tick, t};
        if (heap.empty() || later(heap.front(), next)) continue;
        heap.push_back(next);
        std::push_heap(heap.begin(), heap.end(), later);
        break;
      }
    }
    return true;
  }

  // Notes are paired across tracks only when tracks share a channel, and
  // commands written in time order across tracks only when tracks share a
  // slot (by their channels, their tempo and markers or their loop):
  // otherwise each track alone gives the same.
  bool shared(uint16_t Source::*feeds) const {
    uint16_t seen = 0;
    for (const Source& s : sources_) {
      if (seen & (s.*feeds)) return true;
      seen |= s.*feeds;
    }
    return false;
  }

  // Ticks at 96 per quarter note, the nearest (halves up); far past
  // kLastTick it stays far past.
  uint64_t rescale(uint64_t tick) const {
    if (division_ == kTicksPerQuarterNote) return tick;
    const uint64_t whole = tick / division_;
    if (whole > kLastTick) return kLastTick * 2;
    return whole * kTicksPerQuarterNote +
           (tick % division_ * kTicksPerQuarterNote + division_ / 2) / division_;
  }
  // A tick rescales exactly when the division over its common divisor
  // with 96 divides it: one division at most, none at 96.
  bool exact(uint64_t tick) const { return exactStep_ == 1 || tick % exactStep_ == 0; }

  // --- the first reading: faults, channels, loop points, note lengths ---

  // Inlined into the reading's loop, as `second` is: no call an event.
  [[gnu::always_inline]] bool first(uint32_t t, uint64_t ordinal, const MidiEvent& e) {
    Source& s = sources_[t];
    s.events = ordinal + 1;
    s.lastTick = e.tick;
    if (e.status < 0xF0) {
      const uint8_t channel = e.status & 0x0F;
      const uint8_t kind = e.status & 0xF0;
      s.channels |= static_cast<uint16_t>(1u << channel);
      if (kind == 0x90 && e.data2 > 0) {
        sound(channel * 128 + e.data1, t, static_cast<uint32_t>(s.lengths.size()));
        s.lengths.push_back(static_cast<uint32_t>(std::min(rescale(e.tick), kLastTick)));
      } else if (kind == 0x80 || kind == 0x90) {
        if (!release(channel * 128 + e.data1, e.tick)) drop(kUnmatchedOff);
        moved_ += !exact(e.tick);
      } else if (kind == 0xB0 && options_.loopCc) {
        if (e.data1 == 111 || e.data1 == 116) loopEdge(s, ordinal, e.tick, true);
        if (e.data1 == 117) loopEdge(s, ordinal, e.tick, false);
      }
    } else if (e.status == 0xFF && e.data1 == 0x06) {
      const std::string_view text = textOf(e.payload);
      if (text == "loopStart") loopEdge(s, ordinal, e.tick, true);
      if (text == "loopEnd") loopEdge(s, ordinal, e.tick, false);
      // tonvert ends a track at its loop's end with this marker.
      if (ordinal == s.loopEnd + 1 && text == "Jump (backwards, Track End)") s.ownLoop = true;
    }
    return true;
  }

  // The first start and the first end after it count; an end alone loops
  // from the track's start.
  static void loopEdge(Source& s, uint64_t ordinal, uint64_t tick, bool start) {
    if (s.loopEnd != kNone || (start && s.loops)) return;
    s.loops = true;
    (start ? s.loopStart : s.loopEnd) = ordinal;
    (start ? s.loopStartTick : s.loopEndTick) = tick;
  }

  // The notes sounding, first in first out per channel and note: a list
  // through `notes_` from heads_ to tails_, its nodes reused.
  struct Sounding {
    uint32_t track;
    uint32_t note;
    uint32_t next;
  };
  void sound(uint32_t key, uint32_t track, uint32_t note) {
    uint32_t node = free_;
    if (node == kNil) {
      node = static_cast<uint32_t>(notes_.size());
      notes_.push_back({});
    } else {
      free_ = notes_[node].next;
    }
    notes_[node] = {track, note, kNil};
    if (tails_[key] == kNil) {
      heads_[key] = node;
    } else {
      notes_[tails_[key]].next = node;
    }
    tails_[key] = node;
  }
  bool release(uint32_t key, uint64_t tick) {
    const uint32_t node = heads_[key];
    if (node == kNil) return false;
    heads_[key] = notes_[node].next;
    if (heads_[key] == kNil) tails_[key] = kNil;
    end(notes_[node], rescale(tick));
    notes_[node].next = free_;
    free_ = node;
    return true;
  }
  void end(const Sounding& sounding, uint64_t tick) {
    if (tick > kLastTick) {
      tick = kLastTick;
      ++rounded_[kNoteLength];
    }
    uint32_t& length = sources_[sounding.track].lengths[sounding.note];
    length = static_cast<uint32_t>(tick - length);
  }

  // A note never released lasts to the end of its track.
  void settleNotes() {
    for (uint32_t key = 0; key < heads_.size(); ++key) {
      for (uint32_t node = heads_[key]; node != kNil; node = notes_[node].next) {
        end(notes_[node], rescale(sources_[notes_[node].track].lastTick));
      }
    }
    Buffer<Sounding>().swap(notes_);
  }

  // Where tempo and markers of a track go: its lowest channel's slot, else 0.
  static uint8_t home(const Source& s) {
    return s.channels == 0 ? 0 : static_cast<uint8_t>(std::countr_zero(s.channels));
  }

  // Which slots are used and which loop each plays: that of the first track
  // with one on its channel, else that of the first track without channel
  // events whose loop is not tonvert's own (a conductor track's, the
  // song's). tonvert's loop of a track without channel events is its
  // alone, and that track is gone: its tempo and markers join track 0.
  void settleLoops() {
    slots_[0].used = true;
    for (Source& s : sources_) {
      for (int channel = 0; channel < 16; ++channel) {
        if (s.channels >> channel & 1) slots_[channel].used = true;
      }
      if (s.loops && s.loopEnd == kNone) {
        s.loopEnd = s.events - 1;
        s.loopEndTick = s.lastTick;
      }
    }
    const auto source = [this](int r) -> int {
      for (uint32_t t = 0; t < imported_; ++t) {
        if (sources_[t].loops && (sources_[t].channels >> r & 1)) return static_cast<int>(t);
      }
      for (uint32_t t = 0; t < imported_; ++t) {
        const Source& s = sources_[t];
        if (s.loops && s.channels == 0 && !s.ownLoop) return static_cast<int>(t);
      }
      return -1;
    };
    for (int r = 0; r < 16; ++r) {
      Slot& slot = slots_[r];
      const int t = slot.used ? source(r) : -1;
      if (t < 0) continue;
      Source& s = sources_[t];
      slot.loopSource = t;
      s.drives |= static_cast<uint16_t>(1u << r);
      slot.loopStart = s.loopStart == kNone ? 0 : rescale(s.loopStartTick);
      slot.loopEnd = rescale(s.loopEndTick);
      if (s.loopStart == kNone) loopLabel(slot);
    }
    for (Source& s : sources_)
      s.feeds = s.channels | s.drives | static_cast<uint16_t>(1u << home(s));
  }

  // --- the second reading: the commands ---

  [[gnu::always_inline]] bool second(uint32_t t, uint64_t ordinal, const MidiEvent& e) {
    Source& s = sources_[t];
    if (e.status < 0xF0) {
      channelEvent(s, e);
    } else if (e.status == 0xFF) {
      metaEvent(s, e);
    } else {
      drop(kSystemExclusive);
    }
    if (s.drives != 0 && (ordinal == s.loopStart || ordinal == s.loopEnd)) {
      for (int r = 0; r < 16; ++r) {
        if (!(s.drives >> r & 1)) continue;
        if (ordinal == s.loopStart) {
          at(slots_[r], slots_[r].loopStart);
          loopLabel(slots_[r]);
        }
        if (ordinal == s.loopEnd) slots_[r].stopped = true;
      }
    }
    if (tooLong_) {
      reporter_.report(Event::kMidiTooLong, {t});
      return false;
    }
    return true;
  }

  void drop(Drop kind) { ++drops_[kind]; }

  // Whether an event at `tick` is written into `slot`: not past its loop's
  // end; then the slot's time is brought there.
  // Tempo and markers of a track that joined the slot (not its loop's)
  // count as past the end only after the end's tick.
  bool keep(Slot& slot, uint64_t tick, bool joined = false) {
    if (slot.stopped && !(joined && rescale(tick) <= slot.loopEnd)) {
      drop(kAfterLoop);
      return false;
    }
    const uint64_t at96 = rescale(tick);
    if (at96 > kLastTick) {
      tooLong_ = true;
      return false;
    }
    moved_ += !exact(tick);
    at(slot, at96);
    return true;
  }
  void at(Slot& slot, uint64_t tick) {
    if (tick <= slot.clock) return;
    startCommand(slot);
    appendCommand<kWaitCommand>(slot.body, {0, static_cast<uint32_t>(tick - slot.clock)});
    slot.clock = tick;
  }
  // Every command of a body starts here, which keeps where each starts; the
  // most frequent (waits and notes) are appended without looking up their
  // shape.
  static void startCommand(Slot& slot) {
    slot.starts.push_back(static_cast<uint32_t>(slot.body.size()));
  }
  static void command(Slot& slot, uint8_t command, uint8_t byte, uint32_t value = 0) {
    startCommand(slot);
    appendCommand(slot.body, command, {byte, value});
  }
  // Two labels at one offset would be one: a wait of 0 parts them.
  void label(Slot& slot, std::string_view name) {
    if (!slot.labels.empty() && slot.labels.back().first == slot.body.size()) {
      command(slot, kWaitCommand, 0, 0);
    }
    slot.labels.emplace_back(slot.body.size(), name);
  }
  void loopLabel(Slot& slot) {
    label(slot, kLoopLabel);
    slot.loopLabel = slot.body.size();
  }

  void channelEvent(Source& s, const MidiEvent& e) {
    const uint8_t channel = e.status & 0x0F;
    Slot& slot = slots_[channel];
    switch (e.status & 0xF0) {
      case 0x90:
        if (e.data2 > 0) return noteOn(s, slot, e);
        [[fallthrough]];
      case 0x80:
        return;  // paired, or dropped and counted, by the first reading
      case 0xA0:
        return drop(kPolyPressure);
      case 0xB0:
        return controller(slot, e);
      case 0xC0:
        if (keep(slot, e.tick)) command(slot, kProgramCommand, e.data1);
        return;
      case 0xD0:
        return drop(kChannelPressure);
      default: {  // pitch bend: 8192 + 64 x the command's signed byte
        const int value = e.data2 << 7 | e.data1;
        const int bend = std::min((value + 32) / 64 - 128, 127);
        if (!keep(slot, e.tick)) return;
        rounded_[kPitchBend] += 8192 + 64 * bend != value;
        command(slot, kPitchBendCommand, static_cast<uint8_t>(static_cast<int8_t>(bend)));
      }
    }
  }

  void noteOn(Source& s, Slot& slot, const MidiEvent& e) {
    const uint32_t length = s.lengths[s.nextNote++];
    if (!keep(slot, e.tick)) return;
    startCommand(slot);
    appendNote(slot.body, e.data1, {e.data2, length});
    const uint64_t end = slot.clock + length;
    slot.lastEnd = std::max(slot.lastEnd, end);
    cutAtLoop_ += slot.loopSource >= 0 && end > slot.loopEnd;
  }

  void controller(Slot& slot, const MidiEvent& e) {
    const uint8_t number = e.data1;
    const uint8_t value = e.data2;
    if (options_.loopCc && (number == 111 || number == 116 || number == 117)) return;
    uint8_t commandByte = kControllerCommands[number];
    switch (number) {
      case 101:
      case 100:
      case 99:
      case 98: {  // the parameter that data entry sets
        slot.parameter = number >= 100 ? 1 : 2;
        (number % 2 == 1 ? slot.parameterMsb : slot.parameterLsb) = value;
        return;
      }
      case 6:
        commandByte = dataEntryCommand(slot);
        if (commandByte == 0) return drop(kOtherDataEntry);
        break;
      case 111:
        commandByte = commandFor(Action::kConstant, 111, value == 0 ? 0 : 1);
        if (!keep(slot, e.tick)) return;
        rounded_[kLoopController] += value > 1;
        return command(slot, commandByte, 0);
      default:
        break;
    }
    if (commandByte == 0) {
      ++controllerDrops_[number];
      return;
    }
    if (keep(slot, e.tick)) command(slot, commandByte, value, value);
  }

  // Data entry writes the bend range after RPN 0/0, or the NRPN the table has.
  static uint8_t dataEntryCommand(const Slot& slot) {
    if (slot.parameter == 1) {
      return slot.parameterMsb == 0 && slot.parameterLsb == 0 ? kBendRangeCommand : 0;
    }
    return slot.parameter == 2 ? commandFor(Action::kNrpn, slot.parameterMsb, slot.parameterLsb)
                               : 0;
  }

  void metaEvent(Source& s, const MidiEvent& e) {
    Slot& slot = slots_[home(s)];
    const bool joined = s.channels == 0 && slot.loopSource >= 0 && &sources_[slot.loopSource] != &s;
    switch (e.data1) {
      case 0x2F:
        return;
      case 0x06: {
        const std::string_view text = textOf(e.payload);
        if (isOwnMarker(text)) return;
        if (keep(slot, e.tick, joined)) label(slot, text);
        return;
      }
      case 0x01:
        if (e.payload.empty()) return;  // tonvert's filler of a long delta
        break;
      case 0x51: {
        if (e.payload.size() != 3) break;
        const uint32_t micros = e.payload[0] << 16 | e.payload[1] << 8 | e.payload[2];
        bool exactTempo = true;
        const uint16_t tempo = tempoFor(micros, exactTempo);
        if (!keep(slot, e.tick, joined)) return;
        rounded_[kTempo] += !exactTempo;
        return command(slot, kTempoCommand, 0, tempo);
      }
      default:
        break;
    }
    ++metaDrops_[e.data1];
  }

  // --- the file ---

  bool finish(std::vector<uint8_t>& rseq) {
    std::vector<uint8_t> order;
    for (uint8_t r = 0; r < 16; ++r) {
      Slot& slot = slots_[r];
      if (!slot.used) continue;
      if (slot.loopSource >= 0 && slot.loopEnd > kLastTick) {
        return refuse({Event::kMidiTooLong, {static_cast<uint64_t>(slot.loopSource)}, 1});
      }
      order.push_back(r);
      slot.stopped = false;
      at(slot, slot.loopSource >= 0 ? slot.loopEnd : std::max(slot.clock, slot.lastEnd));
      if (slot.loopSource >= 0) {
        command(slot, kJumpCommand, 0, 0);
        slot.jumpAt = slot.body.size() - 3;
      } else {
        command(slot, kEndCommand, 0);
      }
    }
    uint64_t bodiesSize = 5 * (order.size() - 1);
    for (uint8_t r : order) bodiesSize += slots_[r].body.size();
    if (standardRseqSize(bodiesSize, {}) > UINT32_MAX) return refuse({Event::kRseqTooLarge, {}, 0});
    // Repeats as calls, their targets where an address reaches them.
    const std::vector<uint8_t> bodies = order;
    std::vector<SharedBody> shared;
    for (uint8_t r : bodies) {
      Slot& slot = slots_[r];
      SharedBody& body = shared.emplace_back();
      body.bytes = &slot.body;
      body.starts = &slot.starts;
      for (auto& label : slot.labels) body.places.push_back(&label.first);
      if (slot.loopSource >= 0) {
        body.places.push_back(&slot.loopLabel);
        body.jumpAt = &slot.jumpAt;
      }
    }
    const std::vector<SharedCall> calls =
        shareRepeats(shared, 5 * (order.size() - 1), kAddressReach - kAddressReach / 8);
    if (!calls.empty()) reporter_.report(Event::kRseqShared, {calls.size()});
    // Slot order, else the larger tracks last, where their length reaches no address.
    std::array<uint64_t, 16> starts{};
    std::optional<MidiFault> far = place(order, starts);
    if (far) {
      std::stable_sort(order.begin() + 1, order.end(), [this](uint8_t a, uint8_t b) {
        return slots_[a].body.size() < slots_[b].body.size();
      });
      far = place(order, starts);
    }
    if (far) return refuse(*far);
    for (const SharedCall& call : calls) {
      const uint64_t target = starts[bodies[call.targetBody]] + call.target;
      if (target >= kAddressReach) {
        return refuse({Event::kRseqTrackTooFar, {bodies[call.targetBody]}, 1});
      }
      ByteBuffer& body = slots_[bodies[call.body]].body;
      for (int i = 0; i < 3; ++i) body[call.at + i] = static_cast<uint8_t>(target >> (16 - 8 * i));
    }

    uint64_t streamSize = 5 * (order.size() - 1);
    std::vector<NamedPlace> labels;
    for (uint8_t r : order) {
      streamSize += slots_[r].body.size();
      for (const auto& [offset, name] : slots_[r].labels) {
        labels.push_back({static_cast<uint32_t>(starts[r] + offset), name});
      }
    }
    if (standardRseqSize(streamSize, labels) > UINT32_MAX) {
      return refuse({Event::kRseqTooLarge, {}, 0});
    }
    for (uint8_t r = 0; r < 16; ++r) {
      if (!slots_[r].used) continue;
      reporter_.report(Event::kRseqTrack, {r, slots_[r].body.size(), starts[r]});
      reporter_.report(Event::kTrackOk, {r});
    }
    ByteBuffer stream;
    stream.room(streamSize);
    for (uint8_t r = 1; r < 16; ++r) {
      if (slots_[r].used) command(stream, kOpenTrackCommand, r, static_cast<uint32_t>(starts[r]));
    }
    for (uint8_t r : order) {
      Slot& slot = slots_[r];
      if (slot.loopSource >= 0) {
        const uint64_t target = starts[r] + slot.loopLabel;
        for (int i = 0; i < 3; ++i)
          slot.body[slot.jumpAt + i] = static_cast<uint8_t>(target >> (16 - 8 * i));
      }
      stream.append(slot.body.data(), slot.body.size());
      ByteBuffer().swap(slot.body);
    }
    std::optional<std::vector<uint8_t>> file = writeStandardRseq(stream, labels);
    ByteBuffer().swap(stream);
    rseq = std::move(*file);
    return true;
  }

  static void command(ByteBuffer& out, uint8_t command, uint8_t byte, uint32_t value) {
    appendCommand(out, command, {byte, value});
  }

  // The stream offset of each slot's body, laid out in `order` after the
  // open-track commands; the first fault of an address that cannot be
  // written.
  std::optional<MidiFault> place(const std::vector<uint8_t>& order,
                                 std::array<uint64_t, 16>& starts) const {
    uint64_t at = 5 * (order.size() - 1);
    for (uint8_t r : order) {
      starts[r] = at;
      at += slots_[r].body.size();
    }
    for (uint8_t r : order) {
      if (r != 0 && starts[r] >= kAddressReach) return MidiFault{Event::kRseqTrackTooFar, {r}, 1};
      if (slots_[r].loopSource >= 0 && starts[r] + slots_[r].loopLabel >= kAddressReach) {
        return MidiFault{Event::kRseqLoopTooFar, {r}, 1};
      }
    }
    return std::nullopt;
  }

  // What the file came to: each track, then the warnings.
  void tell() {
    if (moved_ != 0) reporter_.report(Event::kMidiMoved, {moved_});
    for (int kind = 0; kind < kRoundedKinds; ++kind) {
      if (rounded_[kind] != 0)
        reporter_.report(Event::kMidiRounded, {rounded_[kind], kRoundedNames[kind]});
    }
    if (cutAtLoop_ != 0) reporter_.report(Event::kMidiCutAtLoop, {cutAtLoop_});
    for (int kind = 0; kind < kDropKinds; ++kind) dropped(drops_[kind], kDropNames[kind]);
    for (int number = 0; number < 128; ++number) {
      std::string kind;
      appendMessage(kind, "controller %u events", {number});
      dropped(controllerDrops_[number], kind);
    }
    for (int type = 0; type < 256; ++type)
      dropped(metaDrops_[type], metaKind(static_cast<uint8_t>(type)));
    if (notImported_ != 0) reporter_.report(Event::kMidiNotImported, {notImported_});
  }
  void dropped(uint64_t count, std::string_view kind) {
    if (count == 0) return;
    reporter_.report(Event::kMidiDropped, {count, kind});
    notImported_ += count;
  }

  std::span<const uint8_t> midi_;
  const ImportOptions& options_;
  Reporter& reporter_;
  MidiLayout layout_;
  uint64_t division_ = kTicksPerQuarterNote;
  uint64_t exactStep_ = 1;  // the ticks that rescale exactly are its multiples
  size_t imported_ = 0;     // the tracks read: the first of a format 2 file, else all
  std::vector<Source> sources_;
  std::vector<uint64_t> afterEnd_;
  std::array<Slot, 16> slots_;
  Buffer<Sounding> notes_;
  uint32_t free_ = kNil;
  std::array<uint32_t, 16 * 128> heads_ = filled(kNil);
  std::array<uint32_t, 16 * 128> tails_ = filled(kNil);
  bool tooLong_ = false;
  uint64_t moved_ = 0;
  uint64_t cutAtLoop_ = 0;
  std::array<uint64_t, kRoundedKinds> rounded_{};
  std::array<uint64_t, kDropKinds> drops_{};
  std::array<uint64_t, 128> controllerDrops_{};
  std::array<uint64_t, 256> metaDrops_{};  // by type
  uint64_t notImported_ = 0;

  static std::array<uint32_t, 16 * 128> filled(uint32_t value) {
    std::array<uint32_t, 16 * 128> values;
    values.fill(value);
    return values;
  }
};

}  // namespace

std::string rseqPathFor(std::string_view inputPath) {
  const size_t slash = inputPath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = inputPath.rfind('.');
  std::string path(inputPath);
  if (dot != std::string_view::npos && dot >= nameStart) {
    std::string ending(inputPath.substr(dot));
    for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ending == ".mid" || ending == ".midi") path.resize(dot);
  }
  return path.append(".rseq");
}

bool importMidi(std::span<const uint8_t> midi, const ImportOptions& options, std::string_view shown,
                Reporter& reporter, std::vector<uint8_t>& rseq) {
  return Importer(midi, options, reporter).run(shown, rseq);
}

}  // namespace tonvert
