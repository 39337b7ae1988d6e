/*
 * Runs the converter, the inspection calls and the MIDI import in process on one fuzz input, and
 * returns an empty string or a description of the first broken rule. The input's first byte
 * chooses the options and the rest is the file, so an empty input passes at once. A conversion
 * goes from the container through the decoder to a MIDI file in memory, whose events are then
 * checked one by one. It is repeated without loop markers where these were asked for, and once
 * more with a storage kept between calls. Inspection and import are checked by round trips: a
 * listing must assemble into the same bytes, and an imported file must convert in full.
 */
#include "support/conversion_check.h"

#include <algorithm>
#include <string_view>

#include "api/convert_file.h"
#include "common/report.h"
#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"
#include "support/midi_check.h"
#include "tonvert/tonvert.h"

namespace tonvert::testing {
namespace {

// Keeps standard output; of the log only its size.
class PrintCollector : public Reporter {
 public:
  // Keeps a reference, so the string must outlive the collector.
  explicit PrintCollector(std::string& printed) : printed_(printed) {}
  void print(Event, std::string_view text) override { printed_.append(text); }
  void log(std::string_view text) override { logged += text.size(); }

  // Bytes logged so far, which checkConversion() compares with the log limit.
  uint64_t logged = 0;

 private:
  std::string& printed_;
};

// The events the converter writes: note-on, control change, program change,
// pitch bend; Text (empty: it only carries an over-long delta time), Marker,
// Set Tempo and End of Track. Each track's channel events use one channel,
// and the channels rise from track to track (chunks come in slot order).
class EventKindCheck {
 public:
  // Takes the events track by track, since the channel state starts afresh only when the track
  // number changes. Once a fault is found the later events are ignored, so the first one is
  // reported.
  void operator()(size_t track, const CheckedEvent& event) {
    if (!fault_.empty()) return;
    if (track != track_) {
      track_ = track;
      // A track without channel events leaves previousChannel_ alone. With channel 0 on track 0,
      // none on track 1 and channel 2 on track 2, the last is compared with 0.
      if (channel_ != -1) previousChannel_ = channel_;
      channel_ = -1;
    }
    if (event.status == 0xFF) {
      const uint8_t type = event.metaType;
      if (type == 0x01 && !event.data.empty()) fail("Text event with contents");
      if (type != 0x01 && type != 0x06 && type != 0x51 && type != 0x2F) {
        fail("meta event the converter never writes");
      }
      return;
    }
    // A system exclusive event, status 0xF0, ends up here too and is refused, as is a note-off,
    // 0x80.
    const int kind = event.status & 0xF0;
    if (kind != 0x90 && kind != 0xB0 && kind != 0xC0 && kind != 0xE0) {
      fail("event the converter never writes");
      return;
    }
    const int channel = event.status & 0x0F;
    if (channel_ == -1) {
      // Equal channels fail as well, so no two tracks can share one. The initial -1 lets the first
      // track use channel 0.
      if (channel <= previousChannel_) fail("channel out of slot order");
      channel_ = channel;
    } else if (channel != channel_) {
      fail("events on two channels");
    }
  }
  const std::string& fault() const { return fault_; }

 private:
  void fail(const char* what) { fault_ = "track " + std::to_string(track_) + ": " + what; }

  size_t track_ = 0;
  int channel_ = -1;
  int previousChannel_ = -1;
  std::string fault_;
};

// Whether `event` is the marker `text`.
bool isMarker(const CheckedEvent& event, std::string_view text) {
  return event.status == 0xFF && event.metaType == 0x06 &&
         std::string_view(reinterpret_cast<const char*>(event.data.data()), event.data.size()) ==
             text;
}

bool sameEvent(const CheckedEvent& a, const CheckedEvent& b) {
  // With both ends given, std::equal compares the lengths too, so data that is only the beginning
  // of the other does not match.
  return a.tick == b.tick && a.status == b.status && a.metaType == b.metaType &&
         std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
}

// The events of `file` by track, without the empty Text events that only
// carry long delta times (a marker put between them moves them).
std::vector<std::vector<CheckedEvent>> eventsOf(const std::vector<uint8_t>& file,
                                                CheckedMidi& checked) {
  checkMidiFile(file, checked);
  std::vector<std::vector<CheckedEvent>> tracks;
  for (const std::vector<CheckedEvent>& track : checked.tracks) {
    tracks.emplace_back();
    for (const CheckedEvent& event : track) {
      // Ticks are absolute, so leaving out a Text event does not move the events after it.
      if (event.status != 0xFF || event.metaType != 0x01) tracks.back().push_back(event);
    }
  }
  return tracks;
}

// `marked` is `plain` with a loopStart and a loopEnd marker added to each
// track that ends at a backwards jump, the loopEnd right before the jump's
// marker; an empty string when it is.
std::string loopMarkerFault(const std::vector<uint8_t>& marked, const std::vector<uint8_t>& plain) {
  // Walks the marked track with i while j points at the next plain event still to be found. An
  // event equal to that one advances both; any other must be an added marker. For plain "note,
  // jump, end" and marked "loopStart, note, loopEnd, jump, end", j reaches 3 and the added list is
  // loopStart, loopEnd.
  CheckedMidi markedFile, plainFile;
  const auto withMarkers = eventsOf(marked, markedFile);
  const auto without = eventsOf(plain, plainFile);
  if (withMarkers.size() != without.size()) return "loop markers changed the track count";
  for (size_t t = 0; t < without.size(); ++t) {
    const std::string where = "track " + std::to_string(t) + ": ";
    const std::vector<CheckedEvent>& a = withMarkers[t];
    const std::vector<CheckedEvent>& b = without[t];
    std::vector<std::string_view> added;
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (j < b.size() && sameEvent(a[i], b[j])) {
        ++j;
        continue;
      }
      const bool start = isMarker(a[i], "loopStart");
      if (!start && !isMarker(a[i], "loopEnd")) return where + "loop markers changed an event";
      added.push_back(start ? "loopStart" : "loopEnd");
      // The jump's marker must be the very next event and at the same tick; a loopEnd as the
      // track's last event fails before a[i + 1] is read.
      if (!start && (i + 1 == a.size() || !isMarker(a[i + 1], "Jump (backwards, Track End)") ||
                     a[i + 1].tick != a[i].tick)) {
        return where + "loopEnd not right before the jump that ends the track";
      }
    }
    // Plain events left over were never met in the marked track, or not in the same order.
    if (j != b.size()) return where + "loop markers dropped an event";
    const bool loops = std::any_of(b.begin(), b.end(), [](const CheckedEvent& event) {
      return isMarker(event, "Jump (backwards, Track End)");
    });
    // Comparing the whole list checks number and order at once: a second pair, or a loopEnd before
    // its loopStart, fails like a missing marker.
    if (added != (loops ? std::vector<std::string_view>{"loopStart", "loopEnd"}
                        : std::vector<std::string_view>{})) {
      return where +
             (loops ? "no loopStart and loopEnd pair at a loop" : "loop markers without a loop");
    }
  }
  return "";
}

// The conversion as the executable makes it.
// The run options a fuzz input's first byte chooses.
Options optionsOf(uint8_t byte) {
  // Each bit is one option: 13 (1 + 4 + 8) ignores jumps, plays three loops and adds loop markers,
  // without extra controllers. Higher bits have no effect here; checkImport() reads 16 itself.
  Options options;
  options.ignoreJumps = byte & 1;
  options.extraControllers = byte & 2;
  options.loops = byte & 4 ? 3 : 1;
  options.loopMarkers = byte & 8;
  return options;
}

// `storage` keeps the buffers it ends with.
void convert(Storage& storage, std::span<const uint8_t> rseq, const Options& options,
             Reporter& reporter, ConversionResult& result) {
  // The label buffer is lent to the container and taken back at the end, after decodeSequence()
  // has had the container. A refused file leaves result.midi and result.complete untouched, so the
  // caller resets them first.
  Container container = readContainer(rseq, reporter, std::move(storage.labels));
  result.accepted = container.decodable;
  if (result.accepted) {
    Sequence sequence = decodeSequence(container, options, reporter, std::move(storage.tracks));
    result.complete = sequence.complete;
    // The file must be built before the next line moves the tracks out of the sequence.
    result.midi = assembleMidiFile(*sequence.tracks);
    storage.tracks = std::move(sequence.tracks);
  }
  storage.labels = std::move(container.labels);
}

// The file's bytes in one vector.
class VectorOutput : public Output {
 public:
  explicit VectorOutput(std::vector<uint8_t>& file) : file_(file) {}
  bool put(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) override {
    // Cuts or zero-fills the file to `offset`, so the pieces always become its end. With 10 bytes
    // held, a put at 10 appends, while one at 4 first drops the last six.
    file_.resize(offset);
    for (std::span<const uint8_t> piece : pieces)
      file_.insert(file_.end(), piece.begin(), piece.end());
    return true;
  }
  Outcome commit(uint64_t size) override {
    // A size other than what was put counts as a failed write, which makes assembleMidiFile()
    // return an empty file.
    return size == file_.size() ? Outcome::kDone : Outcome::kCannotWrite;
  }

 private:
  std::vector<uint8_t>& file_;
};

}  // namespace

// Writes through VectorOutput and returns no bytes at all on failure, never part of a file.
std::vector<uint8_t> assembleMidiFile(std::span<const TrackState> tracks) {
  std::vector<uint8_t> file;
  VectorOutput output(file);
  if (writeMidiFile(tracks, output) != Outcome::kDone) file.clear();
  return file;
}

std::string checkInspection(std::span<const uint8_t> fuzzInput) {
  if (fuzzInput.empty()) return "";
  const std::span<const uint8_t> rseq = fuzzInput.subspan(1);
  // 64 bytes of output for each input byte, plus 1 MiB so that small files have room: 100 bytes
  // may give 1,054,976.
  const uint64_t bound = 64 * rseq.size() + (uint64_t{1} << 20);
  const Options options = optionsOf(fuzzInput[0]);
  const Info info = tonvert::info(rseq, "fuzz.rseq", options);
  if (infoJson(info).size() > bound) return "the facts' JSON past its bound";
  if (infoText(info).size() > bound) return "the facts' text past its bound";
  const std::string text = listing(rseq);
  if (text.size() > bound) return "the listing past its bound";
  // A file the container accepts is listed from `.rseq` on, and comes back.
  if (text.starts_with(".rseq")) {
    const Assembly back = assemble(text, "fuzz.txt");
    if (back.errors > 0) return "its listing does not assemble: " + back.diagnostics.at(0);
    // The sizes are compared first because this form of std::equal reads as many bytes from the
    // second range as the first one holds.
    if (back.rseq.size() != rseq.size() ||
        !std::equal(rseq.begin(), rseq.end(), back.rseq.begin())) {
      return "its listing assembles into other bytes";
    }
  }
  // The input read as text: a file or diagnostics, bounded by its size.
  const Assembly assembly =
      assemble({reinterpret_cast<const char*>(rseq.data()), rseq.size()}, "fuzz.txt");
  if (assembly.rseq.size() > 4 * rseq.size() + 64) return "the assembled file past its bound";
  // Exactly one must hold: errors and no bytes, or bytes and no errors.
  if ((assembly.errors > 0) != assembly.rseq.empty()) return "an assembly both failed and not";
  if (assembly.diagnostics.size() > 101) return "more than 100 diagnostics and their count";
  return "";
}

std::string checkImport(std::span<const uint8_t> fuzzInput) {
  if (fuzzInput.empty()) return "";
  const std::span<const uint8_t> midi = fuzzInput.subspan(1);
  ImportOptions options;
  // Bit 16 lies above those optionsOf() uses, so one input byte can serve all three checks.
  options.loopCc = (fuzzInput[0] & 16) != 0;
  const Import imported = fromMidi(midi, "fuzz.mid", options);
  if (imported.log.size() > logLimit(midi.size())) return "the import's log past its bound";
  if (!imported.imported) {
    if (!imported.rseq.empty()) return "a refused import with RSEQ bytes";
    const size_t lineEnd = imported.output.find('\n');
    // The first newline must be the last character. Without any newline, npos + 1 wraps to 0,
    // which differs from the size of any text that is not empty.
    if (lineEnd + 1 != imported.output.size()) return "a refusal not one line: " + imported.output;
    if (!imported.log.ends_with(imported.output)) return "a refusal not ending the log";
    return "";
  }
  if (imported.rseq.size() > 16 * midi.size() + 1024) return "an import past its size bound";
  std::string_view lines = imported.output;
  // Removes the leading track lines, 14 characters each: "  Track " is 8, the number 2 and " OK\n"
  // 4. The number itself is not checked.
  while (lines.starts_with("  Track ") && lines.size() >= 14 && lines.substr(10, 4) == " OK\n") {
    lines.remove_prefix(14);
  }
  // What is left may be nothing or a single summary line; the first newline being the last
  // character rules out a second line.
  if (!lines.empty() && !(lines.starts_with("  WARNING: ") &&
                          lines.ends_with(" events not imported, see the log\n") &&
                          lines.find('\n') + 1 == lines.size())) {
    return "an import's lines are not its tracks and a summary: " + imported.output;
  }
  // Converted with the default options, whatever the input's first byte says.
  const Conversion back = tonvert::convert(imported.rseq, "fuzz.rseq");
  if (!back.complete) return "an import that does not convert in full";
  if (back.log.find("WARNING") != std::string::npos)
    return "an import that converts with a warning";
  return "";
}

// Builds the form the checks take apart again: the options byte, then the file from the second
// byte on.
std::vector<uint8_t> fuzzInput(uint8_t options, const std::vector<uint8_t>& rseq) {
  std::vector<uint8_t> input(1 + rseq.size());
  input[0] = options;
  std::copy(rseq.begin(), rseq.end(), input.begin() + 1);
  return input;
}

std::string checkConversion(std::span<const uint8_t> fuzzInput, ConversionResult& result) {
  // Callers reuse one result for many inputs, and convert() does not set every field of a refused
  // file, so nothing old may stay.
  result.accepted = result.complete = false;
  result.midi.clear();
  result.printed.clear();
  if (fuzzInput.empty()) return "";
  const Options options = optionsOf(fuzzInput[0]);
  const std::span<const uint8_t> rseq = fuzzInput.subspan(1);

  Storage storage;
  PrintCollector reporter(result.printed);
  convert(storage, rseq, options, reporter, result);
  // The message that announces the limit may come on top of the limit itself.
  if (reporter.logged > logLimit(rseq.size()) + Reporter::kLogLimitMessage.size()) {
    return "log past its limit: " + std::to_string(reporter.logged);
  }
  // A refusal is a valid outcome as long as something was printed. Past this line the file was
  // accepted, so storage.tracks has been filled and can be read below.
  if (!result.accepted) return result.printed.empty() ? "refused without a message" : "";

  // Checked before each command, the event byte bound can be passed only by
  // the last command's events (a marker holds at most the whole input) and
  // the tracks' ends.
  uint64_t eventBytes = 0;
  for (const TrackState& track : *storage.tracks) eventBytes += track.eventBytes.size();
  if (eventBytes > eventByteLimit(rseq.size(), options.loops) + rseq.size() + 4096) {
    return "event bytes far past the bound: " + std::to_string(eventBytes);
  }
  EventKindCheck kinds;
  size_t tracks = 0;
  const std::string fault =
      checkMidiFile(result.midi, [&](size_t track, const CheckedEvent& event) {
        // Tracks are counted by their events, so after the last event this is the highest track
        // number seen plus one.
        tracks = track + 1;
        kinds(track, event);
      });
  if (!fault.empty()) return "MIDI file " + fault;
  if (tracks == 0) return "no track chunk: track 0 always runs";
  if (!kinds.fault().empty()) return kinds.fault();
  const bool cutShort = result.printed.find(" cut short\n") != std::string::npos;
  // The two must be opposites: a complete conversion prints no " cut short" line, and an
  // incomplete one prints at least one.
  if (result.complete == cutShort) {
    return result.complete ? "complete, but a track says it was cut short"
                           : "cut short, yet no track says so";
  }

  if (options.loopMarkers && result.complete) {
    Options plain = options;
    plain.loopMarkers = false;
    Storage plainStorage;
    ConversionResult unmarked;
    PrintCollector plainReporter(unmarked.printed);
    convert(plainStorage, rseq, plain, plainReporter, unmarked);
    // Loop markers belong in the MIDI file alone, so the printed text must be the same with and
    // without them.
    if (unmarked.printed != result.printed) return "loop markers changed standard output";
    if (unmarked.complete) {
      const std::string loopFault = loopMarkerFault(result.midi, unmarked.midi);
      if (!loopFault.empty()) return loopFault;
    }
  }

  // The executable converts a whole batch with one storage, of which
  // nothing the previous file left may show: this one holds the previous
  // input's.
  static Storage batchStorage;
  ConversionResult again;
  PrintCollector batchReporter(again.printed);
  // Only inputs that passed everything above get here, so the storage holds what the last such
  // input left. A fault found here depends on that earlier input too, and replaying one input
  // alone may not show it.
  convert(batchStorage, rseq, options, batchReporter, again);
  if (again.midi != result.midi || again.printed != result.printed) {
    return "converted differently after another file";
  }
  return "";
}

}  // namespace tonvert::testing
