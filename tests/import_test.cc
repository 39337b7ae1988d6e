// Importing MIDI files (tonvert::fromMidi): tonvert's own MIDI files of the
// differential corpus come back as the same music; files of other tools
// give the music they hold at 96 ticks, less what the log says was
// dropped; damaged files get their reason; hostile ones stay in bounds.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/bytes.h"
#include "support/midi_reader.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"
#include "tonvert/tonvert.h"

namespace tonvert {
namespace {

using testing::Bytes;
using testing::concat;

// What a MIDI file plays, read as a player reads it: the tracks merged in
// time order (ties in track order), a note ended by the first note-off of
// its channel and note (first in, first out), one never released by its
// track's end.
struct Music {
  // channel, note, velocity, start, length
  std::vector<std::tuple<int, int, int, uint64_t, uint64_t>> notes;
  // channel, tick, what (0-127 a controller, 128 a program, 129 a bend), value
  std::vector<std::tuple<int, uint64_t, int, int>> controls;
  std::vector<std::pair<uint64_t, uint32_t>> tempos;  // tick, microseconds per quarter
  // the channel of a track with channel events other than releases, its
  // loopStart and loopEnd ticks
  std::vector<std::tuple<int, uint64_t, uint64_t>> loops;
  // tick, text of the markers but tonvert's own (loop points, jumps)
  std::vector<std::pair<uint64_t, std::string>> markers;

  bool operator==(const Music&) const = default;
};

// Works in two passes: the first walks each track on its own to find its end tick, channel and
// loop points, the second plays the merged events to pair note-ons with releases. All five lists
// come back sorted, so two files that spread the same music over different tracks give equal
// results.
Music musicOf(std::span<const uint8_t> midiFile) {
  const testing::MidiFile file = testing::readMidiFile(midiFile);
  struct Placed {
    uint64_t tick;
    size_t track;
    const testing::MidiEvent* event;
  };
  // Holds pointers into the events owned by `file`, so `file` must stay alive and unchanged until
  // the merged walk is done.
  std::vector<Placed> all;
  Music music;
  std::vector<uint64_t> trackEnds;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    const auto& events = file.tracks[t].events;
    // The tick of the last event, normally the end-of-track event, stands for the track's end; a
    // track with no events ends at 0. Notes that are never released get their length from it.
    trackEnds.push_back(events.empty() ? 0 : events.back().tick);
    int channel = -1;
    // The first marker of each kind in a track wins; later ones with the same text change nothing.
    std::optional<uint64_t> loopStart, loopEnd;
    for (const auto& event : events) {
      all.push_back({event.tick, t, &event});
      const uint8_t status = event.bytes[0];
      // The mask accepts 0x80 to 0x9F, so 0x95 & 0xE0 gives 0x80. A note-off (below 0x90) is a
      // release at once, and a note-on is one if its velocity is 0. The velocity byte is read only
      // after the mask has matched, because other events can be shorter.
      const bool release = (status & 0xE0) == 0x80 && (status < 0x90 || event.bytes[2] == 0);
      // The first channel event that is not a release decides the track's channel; -1 means none
      // has been seen yet. Status bytes from 0xF0 up carry no channel in their low four bits.
      if (status < 0xF0 && !release && channel < 0) channel = status & 0x0F;
      if (event.isMeta() && event.metaType() == 0x06) {
        if (event.metaData() == "loopStart" && !loopStart) loopStart = event.tick;
        if (event.metaData() == "loopEnd" && !loopEnd) loopEnd = event.tick;
      }
    }
    // A track without channel events but releases joins track 0 and its loop goes.
    if ((loopStart || loopEnd) && channel >= 0)
      music.loops.emplace_back(channel, loopStart.value_or(0), loopEnd.value_or(0));
  }
  // Comparing tick and track leaves events of one track at one tick equal, and the stable sort
  // keeps those in file order. With an unstable sort, a release and a new note-on of the same
  // pitch at one tick could swap, and the release would then pair with the wrong note.
  std::stable_sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });
  // The key packs channel and note into one number: channel 2, note 72 is 2 * 128 + 72 = 328, and
  // 328 / 128 and 328 % 128 give them back. Each vector is a queue with the oldest note in front.
  std::map<int, std::vector<std::tuple<uint64_t, int, size_t>>> sounding;  // start, velocity, track
  for (const Placed& p : all) {
    const Bytes& b = p.event->bytes;
    if (p.event->isMeta()) {
      const std::string text = p.event->metaData();
      // Loop points are compared through `loops` instead, and "Jump (" markers are written by the
      // converter, so neither counts as music that the source file holds.
      if (p.event->metaType() == 0x06 && text != "loopStart" && text != "loopEnd" &&
          !text.starts_with("Jump (")) {
        music.markers.emplace_back(p.tick, text);
      }
      if (p.event->metaType() == 0x51) {
        const std::string data = p.event->metaData();
        // The three data bytes are a big-endian number: 07 A1 20 gives 500000. The casts matter
        // where char is signed, since A1 would otherwise become a negative int and spoil the
        // higher bits.
        music.tempos.emplace_back(p.tick, static_cast<uint8_t>(data[0]) << 16 |
                                              static_cast<uint8_t>(data[1]) << 8 |
                                              static_cast<uint8_t>(data[2]));
      }
      continue;
    }
    // System exclusive events, which are not meta events, end here; below this line the low four
    // bits of the status byte are a channel.
    if (b[0] >= 0xF0) continue;
    const int channel = b[0] & 0x0F;
    const int kind = b[0] & 0xF0;
    if (kind == 0x90 && b[2] > 0) {
      // The track is stored with the note because a release may come from another track on the
      // same channel, while a note never released ends with the track that started it.
      sounding[channel * 128 + b[1]].emplace_back(p.tick, b[2], p.track);
    } else if (kind == 0x80 || kind == 0x90) {
      // A note-on with velocity 0 reaches this branch too, as the test above demands a velocity
      // over 0.
      auto& queue = sounding[channel * 128 + b[1]];
      // A release with nothing sounding has no note to end, so it leaves no trace in the music.
      if (queue.empty()) continue;
      // Takes the oldest note first: with starts at 0 and 48 and releases at 96 and 144, the notes
      // last 96 ticks each, not 144 and 48.
      const auto [start, velocity, track] = queue.front();
      queue.erase(queue.begin());
      music.notes.emplace_back(channel, b[1], velocity, start, p.tick - start);
    } else if (kind == 0xB0) {
      // Only controllers, programs and bends are kept as controls. Key pressure (0xA0) and channel
      // pressure (0xD0) match no branch and so take no part in a comparison.
      music.controls.emplace_back(channel, p.tick, b[1], b[2]);
    } else if (kind == 0xC0) {
      music.controls.emplace_back(channel, p.tick, 128, b[1]);
    } else if (kind == 0xE0) {
      // A bend sends its low seven bits first: the bytes 00 50 give 0x50 << 7 | 0x00 = 10240, and
      // the centre, 00 40, gives 8192.
      music.controls.emplace_back(channel, p.tick, 129, b[2] << 7 | b[1]);
    }
  }
  // What is left in the queues was never released, so it sounds until its own track's end.
  for (const auto& [key, queue] : sounding) {
    for (const auto& [start, velocity, track] : queue) {
      music.notes.emplace_back(key / 128, key % 128, velocity, start, trackEnds[track] - start);
    }
  }
  // Notes were added in the order they ended and the other lists in merged order or by track;
  // sorting removes that dependence before anything is compared.
  std::sort(music.notes.begin(), music.notes.end());
  std::sort(music.controls.begin(), music.controls.end());
  std::sort(music.tempos.begin(), music.tempos.end());
  std::sort(music.loops.begin(), music.loops.end());
  std::sort(music.markers.begin(), music.markers.end());
  return music;
}

// Writes one line per item, so that a failed string comparison shows which notes or events differ
// instead of an unreadable struct. Two pieces of music are compared through this text, so a field
// added to Music has to be printed here to be checked.
std::string describe(const Music& m) {
  std::string text;
  for (const auto& [c, n, v, s, l] : m.notes) {
    text += testing::format("note ch%d %d v%d at %llu len %llu\n", c, n, v,
                            static_cast<unsigned long long>(s), static_cast<unsigned long long>(l));
  }
  for (const auto& [c, t, w, v] : m.controls) {
    text += testing::format("control ch%d at %llu %d = %d\n", c, static_cast<unsigned long long>(t),
                            w, v);
  }
  for (const auto& [t, us] : m.tempos) {
    text += testing::format("tempo at %llu %u\n", static_cast<unsigned long long>(t), us);
  }
  for (const auto& [c, s, e] : m.loops) {
    text += testing::format("loop ch%d %llu to %llu\n", c, static_cast<unsigned long long>(s),
                            static_cast<unsigned long long>(e));
  }
  // Marker text is printed as hex because it can hold any bytes, including line breaks and zeros
  // that would garble the output or cut the string short.
  for (const auto& [t, marker] : m.markers) {
    text += testing::format(
        "marker at %llu: %s\n", static_cast<unsigned long long>(t),
        testing::hex(std::span(reinterpret_cast<const uint8_t*>(marker.data()), marker.size()))
            .c_str());
  }
  return text;
}

// The last tick of the longest track, summed without wrapping.
uint64_t lastTick(std::span<const uint8_t> midiFile) {
  uint64_t last = 0;
  for (const testing::MidiTrack& track : testing::readMidiFile(midiFile).tracks) {
    // A 64-bit sum keeps growing past 2^32, which is what lets the caller recognise files whose
    // length does not fit in 32 bits.
    uint64_t tick = 0;
    for (const testing::MidiEvent& event : track.events) tick += event.delta;
    last = std::max(last, tick);
  }
  return last;
}

// The RSEQ file of an import converted back, with the checks every import
// must pass: converted in full, and with no warning.
Conversion convertBack(const Import& imported, const Options& options = {}) {
  Conversion back = convert(imported.rseq, "back.rseq", options);
  // These are EXPECT checks, not ASSERT: a fatal assertion needs a function returning void, and
  // this one hands the conversion back. The caller therefore goes on after a failure here.
  EXPECT_TRUE(back.complete) << back.log;
  EXPECT_EQ(back.log.find("WARNING"), std::string::npos) << back.log;
  return back;
}

// Each corpus file goes RSEQ to MIDI, through fromMidi to a new RSEQ, and to MIDI again; the two
// MIDI files must hold the same music. The RSEQ bytes themselves are not compared, since different
// commands can play the same notes.
TEST(ImportTest, TheCorpusComesBackAsTheSameMusic) {
  testing::TempFolder folder;
  const testing::ProcessResult made = testing::runProcess({TONVERT_MAKE_CORPUS, folder / "corpus"});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  Options options;
  // musicOf finds loops by their markers, so without this option both sides would show no loops
  // and the comparison would miss a lost one.
  options.loopMarkers = true;
  int checked = 0, looping = 0, tooLong = 0, sharing = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "corpus")) {
    const std::string name = entry.path().filename().string();
    const Bytes rseq = folder.read("corpus/" + name);
    const Conversion first = convert(rseq, name, options);
    // The corpus also holds files that do not convert in full; they give no dependable music to
    // compare with and are left out of the count.
    if (!first.complete) continue;
    // Past 2^32 ticks the decoder's clock wraps: no sequence holds that
    // time, and the importer refuses the file or cuts the notes there.
    if (lastTick(first.midi) > UINT32_MAX) {
      ++tooLong;
      continue;
    }
    const Import imported = fromMidi(first.midi, name);
    ASSERT_TRUE(imported.imported) << name << "\n" << imported.output;
    // Adds 1 when the log reports shared runs and 0 otherwise, so this counts files, not runs.
    sharing += imported.log.find(" repeated runs of commands written once and called\n") !=
               std::string::npos;
    const Conversion back = convertBack(imported, options);
    const Music before = musicOf(first.midi);
    const Music after = musicOf(back.midi);
    ASSERT_EQ(describe(before), describe(after)) << name;
    ++checked;
    looping += !before.loops.empty();
  }
  std::printf(
      "round trip: %d corpus files (%d of them looping, %d with runs of commands shared by "
      "calls) the same music; %d left out, longer than 2^32 ticks\n",
      checked, looping, sharing, tooLong);
  // Files can be skipped above, so these minimums keep the test from passing with little or
  // nothing compared, or with no loops or shared runs among the files.
  EXPECT_GT(checked, 1000);
  EXPECT_GT(looping, 100);
  EXPECT_GT(sharing, 50);
}

// --- MIDI files made by hand ---

Bytes vlq(uint64_t value) {
  // Builds the number from its last byte backwards, seven bits at a time, with bit 7 set on all
  // bytes but the last: 480 gives 60, then 83 in front, so 83 60. Zero still gives one byte, 00,
  // because the first byte is made before the loop.
  Bytes out{static_cast<uint8_t>(value & 0x7F)};
  for (value >>= 7; value != 0; value >>= 7) {
    out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  }
  return out;
}
// Writes the low `bytes` bytes of the value, highest first, and drops anything above them: 500000
// in 3 bytes is 07 A1 20. `bytes` must be 1 to 4, as a larger count would shift a 32-bit value by
// 32 or more.
Bytes bigEndian(uint32_t value, int bytes) {
  Bytes out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
  return out;
}
// The length counts the body alone, not the 8 bytes of tag and length, and `tag` must have at
// least four characters.
Bytes chunk(const char* tag, const Bytes& body) {
  return concat({Bytes(tag, tag + 4), bigEndian(static_cast<uint32_t>(body.size()), 4), body});
}
// Gives 14 bytes: 8 of tag and length, then three 16-bit fields. The track count is written as
// given, so a test can announce a number that differs from what follows.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  return chunk("MThd",
               concat({bigEndian(format, 2), bigEndian(tracks, 2), bigEndian(division, 2)}));
}
// A delta time, then the event's bytes as given (running status is the test's own).
Bytes at(uint32_t delta, const Bytes& event) { return concat({vlq(delta), event}); }
// The length is a variable-length number too, so data of 128 bytes or more takes a length of
// several bytes.
Bytes meta(uint8_t type, const std::string& data) {
  return concat({{0xFF, type}, vlq(data.size()), Bytes(data.begin(), data.end())});
}
Bytes tempo(uint32_t micros) { return concat({{0xFF, 0x51, 0x03}, bigEndian(micros, 3)}); }
const Bytes kEnd = {0xFF, 0x2F, 0x00};
// Adds no end-of-track event; callers put at(0, kEnd) last, or with another delta to move the
// track's end.
Bytes track(const std::vector<Bytes>& events) { return chunk("MTrk", concat(events)); }
Bytes midi(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
  std::vector<Bytes> parts = {header(format, static_cast<uint16_t>(tracks.size()), division)};
  parts.insert(parts.end(), tracks.begin(), tracks.end());
  return concat(parts);
}

// The test sorts the notes and controls, so a case may list those in any order. Tempos, loops and
// markers are compared as written and must be listed in sorted order.
struct Foreign {
  const char* what;
  Bytes file;
  ImportOptions options;
  Music music;                      // at 96 ticks, converted with --loop-markers
  std::vector<std::string> logged;  // lines the log holds
  std::string printed;              // after the "Track NN OK" lines
};

// The output after the last track line must match exactly, while the log is searched only for the
// lines a case names. The music is checked by converting the import back, so these cases depend on
// both directions.
TEST(ImportTest, FilesOfOtherToolsGiveTheirMusicAt96Ticks) {
  // With this set, controller 111 at tick 96 turns into a loop from 96 to the track's end at 192
  // and vanishes from the controls. The same file without it keeps the controller and has no loop.
  ImportOptions loopCc;
  loopCc.loopCc = true;
  // Times scale by 96 / division and round to the nearest tick. At division 1000, tick 7 is 0.67
  // and becomes 1, and tick 1007 is 96.67 and becomes 97, so the note lasts 96. Both ends are
  // rounded on their own and the length follows from them. The bend 01 40 is 8193 and comes back
  // as 8192.
  const std::vector<Foreign> cases = {
      {"format 0 at 480, running status, note-on 0 as note-off",
       midi(0, 480,
            {track({at(0, tempo(500000)), at(0, {0x90, 60, 100}), at(480, {60, 0}),
                    at(0, {0xC1, 5}), at(0, {0x91, 64, 80}), at(240, {0x81, 64, 0}),
                    at(0, {0xB1, 7, 90}), at(0, {0xE1, 0x00, 0x50}), at(0, kEnd)})}),
       {},
       {{{0, 60, 100, 0, 96}, {1, 64, 80, 96, 48}},
        {{1, 96, 128, 5}, {1, 144, 7, 90}, {1, 144, 129, 10240}},
        {{0, 500000}},
        {},
        {}},
       {"  MIDI file: format 0, 1 tracks, 480 ticks per quarter note\n", "  Trk 01 OK\n"},
       ""},
      {"format 1 at 960, two tracks on one channel merged, a conductor's tempo and marker",
       midi(1, 960,
            {track({at(0, tempo(600000)), at(1920, meta(0x06, "verse")), at(0, kEnd)}),
             track({at(0, {0x92, 72, 100}), at(960, {0x82, 72, 0}), at(0, kEnd)}),
             track({at(480, {0x92, 76, 80}), at(960, {0x82, 76, 0}), at(0, kEnd)})}),
       {},
       {{{2, 72, 100, 0, 96}, {2, 76, 80, 48, 96}}, {}, {{0, 600000}}, {}, {{192, "verse"}}},
       {"  Trk 00 OK\n", "  Trk 02 OK\n"},
       ""},
      {"overlapping notes of one pitch end first in, first out",
       midi(1, 96,
            {track({at(0, {0x90, 60, 100}), at(48, {0x90, 60, 80}), at(48, {0x80, 60, 0}),
                    at(48, {0x80, 60, 0}), at(0, kEnd)})}),
       {},
       {{{0, 60, 80, 48, 96}, {0, 60, 100, 0, 96}}, {}, {}, {}, {}},
       {},
       ""},
      {"system exclusive, lyrics, a sustain pedal and pressure are dropped and counted",
       midi(1, 96,
            {track({at(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), at(0, meta(0x05, "la")),
                    at(0, {0xB0, 64, 127}), at(0, {0xD0, 64}), at(0, {0x90, 60, 100}),
                    at(96, {0x80, 60, 0}), at(0, {0x80, 61, 0}), at(0, kEnd)})}),
       {},
       {{{0, 60, 100, 0, 96}}, {}, {}, {}, {}},
       {"  WARNING: 1 channel pressure events dropped\n",
        "  WARNING: 1 system exclusive events dropped\n",
        "  WARNING: 1 note-offs without a sounding note dropped\n",
        "  WARNING: 1 controller 64 events dropped\n", "  WARNING: 1 lyric events dropped\n"},
       "  WARNING: 5 events not imported, see the log\n"},
      {"times, a tempo and a bend rounded to the nearest a sequence holds",
       midi(1, 1000,
            {track({at(0, tempo(500001)), at(7, {0x90, 60, 100}), at(1000, {0x80, 60, 0}),
                    at(0, {0xE0, 0x01, 0x40}), at(0, kEnd)})}),
       {},
       {{{0, 60, 100, 1, 96}}, {{0, 97, 129, 8192}}, {{0, 500000}}, {}, {}},
       {"  WARNING: 3 events moved to the nearest tick at 96 per quarter note\n",
        "  WARNING: 1 tempo changes rounded to the nearest a sequence holds\n",
        "  WARNING: 1 pitch bends rounded to the nearest a sequence holds\n"},
       ""},
      {"a conductor's loop: every track loops, a shorter one waits for its end",
       midi(1, 96,
            {track({at(0, tempo(500000)), at(96, meta(0x06, "loopStart")),
                    at(192, meta(0x06, "loopEnd")), at(0, kEnd)}),
             track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, {0x90, 62, 100}),
                    at(48, {0x80, 62, 0}), at(0, kEnd)}),
             track({at(0, {0x91, 64, 100}), at(384, {0x81, 64, 0}), at(0, {0x91, 65, 100}),
                    at(96, {0x81, 65, 0}), at(0, kEnd)})}),
       {},
       {{{0, 60, 100, 0, 96}, {0, 62, 100, 96, 48}, {1, 64, 100, 0, 288}},
        {},
        {{0, 500000}},
        {{0, 96, 288}, {1, 96, 288}},
        {}},
       {"  WARNING: 1 notes cut at the loop's end\n",
        "  WARNING: 1 events after the loop's end dropped\n"},
       "  WARNING: 1 events not imported, see the log\n"},
      {"with loopCc, controller 111 starts the loop",
       midi(1, 96,
            {track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, {0xB0, 111, 0}),
                    at(0, {0x90, 62, 100}), at(96, {0x80, 62, 0}), at(0, kEnd)})}),
       loopCc,
       {{{0, 60, 100, 0, 96}, {0, 62, 100, 96, 96}}, {}, {}, {{0, 96, 192}}, {}},
       {},
       ""},
      {"without it, controller 111 stays a controller",
       midi(1, 96,
            {track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, {0xB0, 111, 0}),
                    at(0, {0x90, 62, 100}), at(96, {0x80, 62, 0}), at(0, kEnd)})}),
       {},
       {{{0, 60, 100, 0, 96}, {0, 62, 100, 96, 96}}, {{0, 96, 111, 0}}, {}, {}, {}},
       {},
       ""},
  };
  // Needed for the loop cases. In the conductor's loop, from 96 to 288, the note held for 384
  // ticks is cut to 288 and the one starting at 384 is dropped, while the track that ends at 144
  // still loops at 288.
  Options markers;
  markers.loopMarkers = true;
  for (const Foreign& c : cases) {
    // Names the case in every failure below, including those raised inside convertBack.
    SCOPED_TRACE(c.what);
    const Import imported = fromMidi(c.file, "song.mid", c.options);
    ASSERT_TRUE(imported.imported) << imported.output;
    // The output name comes from the input name "song.mid" with its extension replaced.
    EXPECT_NE(imported.log.find("  Writing to song.rseq\n"), std::string::npos) << imported.log;
    for (const std::string& line : c.logged) {
      EXPECT_NE(imported.log.find(line), std::string::npos) << line << imported.log;
    }
    // Points just behind the last " OK\n" (4 characters), so whatever follows the track lines is
    // compared whole and an unexpected warning fails the case.
    const size_t tracksEnd = imported.output.rfind(" OK\n") + 4;
    EXPECT_EQ(imported.output.substr(tracksEnd), c.printed) << imported.output;
    // A copy, because the cases are const and the lists need sorting to match what musicOf
    // returns.
    Music expected = c.music;
    std::sort(expected.notes.begin(), expected.notes.end());
    std::sort(expected.controls.begin(), expected.controls.end());
    EXPECT_EQ(describe(musicOf(convertBack(imported, markers).midi)), describe(expected));
  }
}

// Played twice, the conductor's loop repeats in every track together.
TEST(ImportTest, ALoopPlaysAgainInEveryTrack) {
  const Bytes file =
      midi(1, 96,
           {track({at(96, meta(0x06, "loopStart")), at(192, meta(0x06, "loopEnd")), at(0, kEnd)}),
            track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, {0x90, 62, 100}),
                   at(48, {0x80, 62, 0}), at(0, kEnd)}),
            track({at(96, {0x91, 64, 100}), at(96, {0x81, 64, 0}), at(0, kEnd)})});
  Options twice;
  // Two passes in all. The loop runs from 96 to 288, so its second pass starts at 288: the notes
  // at 96 sound again there, and note 60, before the loop, plays once. The track ending at 144
  // must wait until 288, or its repeat would come early.
  twice.loops = 2;
  const Music music = musicOf(convertBack(fromMidi(file, "song.mid"), twice).midi);
  // Listed in the order musicOf sorts by: channel, note, velocity, then start.
  const decltype(music.notes) expected = {{0, 60, 100, 0, 96},
                                          {0, 62, 100, 96, 48},
                                          {0, 62, 100, 288, 48},
                                          {1, 64, 100, 96, 96},
                                          {1, 64, 100, 288, 96}};
  EXPECT_EQ(music.notes, expected);
}

TEST(ImportTest, DamagedFilesAreRefusedWithWhatAndWhere) {
  const Bytes head = header(1, 1, 96);  // the first chunk at 0xE, its body at 0x16
  // 12 bytes long (8 of chunk header, 4 of body), so a chunk after `head` and this track begins at
  // 0xE + 12 = 0x1A.
  const Bytes endTrack = track({at(0, kEnd)});
  // Offsets count from the start of the file. An event cut short is reported where its delta time
  // begins, 0x16 for the first one; a bad status or data byte and a wrong length are reported at
  // their own position, such as 0x19 for the fourth byte of the body.
  const struct {
    const char* what;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"empty", {}, "  Invalid MIDI file (no MThd chunk at the start)\n"},
      {"no MThd", chunk("RIFF", Bytes(6)), "  Invalid MIDI file (no MThd chunk at the start)\n"},
      {"header cut off", Bytes(head.begin(), head.begin() + 12),
       "  Invalid MIDI file (header chunk runs past the end)\n"},
      {"header too short", concat({chunk("MThd", {0, 1, 0, 1}), endTrack}),
       "  Invalid MIDI file (header chunk of 4 bytes, fewer than 6)\n"},
      {"format 3", concat({header(3, 1, 96), endTrack}), "  Unsupported MIDI file (format 3)\n"},
      {"SMPTE", concat({header(1, 1, 0xE728), endTrack}),
       "  Unsupported MIDI file (SMPTE division 0xE728, not ticks per quarter note)\n"},
      {"division 0", concat({header(1, 1, 0), endTrack}),
       "  Invalid MIDI file (division of 0 ticks per quarter note)\n"},
      {"no track", head, "  Invalid MIDI file (no MTrk chunk)\n"},
      {"track past the end",
       concat({head, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 16, 0, 0xFF, 0x2F, 0}}),
       "  Invalid MIDI file (track 00 runs past the end at 0xE)\n"},
      {"second track past the end",
       concat({head, endTrack, Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0}}),
       "  Invalid MIDI file (track 01 runs past the end at 0x1A)\n"},
      {"a 4 GiB length", concat({head, Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0}}),
       "  Invalid MIDI file (track 00 runs past the end at 0xE)\n"},
      {"other chunk past the end", concat({head, Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 50}}),
       "  Invalid MIDI file (chunk at 0xE runs past the end)\n"},
      {"bytes after the last chunk", concat({head, endTrack, Bytes{0, 0, 0}}),
       "  Invalid MIDI file (chunk at 0x1A runs past the end)\n"},
      {"a number of five bytes",
       concat({head, chunk("MTrk", {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100})}),
       "  Invalid MIDI file (track 00: number of more than four bytes at 0x16)\n"},
      {"an event cut off", concat({head, chunk("MTrk", {0x00, 0x90, 60})}),
       "  Invalid MIDI file (track 00: event cut off by the end of the track at 0x16)\n"},
      {"a delta with no event", concat({head, chunk("MTrk", {0x00})}),
       "  Invalid MIDI file (track 00: event cut off by the end of the track at 0x16)\n"},
      {"a meta event without its length", concat({head, chunk("MTrk", {0x00, 0xFF, 0x2F})}),
       "  Invalid MIDI file (track 00: event cut off by the end of the track at 0x19)\n"},
      {"a meta length that lies", concat({head, chunk("MTrk", {0x00, 0xFF, 0x01, 0x10, 'a', 'b'})}),
       "  Invalid MIDI file (track 00: length runs past the end of the track at 0x19)\n"},
      {"a system exclusive length that lies",
       concat({head, chunk("MTrk", {0x00, 0xF0, 0x81, 0x00, 0x01})}),
       "  Invalid MIDI file (track 00: length runs past the end of the track at 0x18)\n"},
      {"no running status", concat({head, chunk("MTrk", {0x00, 60, 100})}),
       "  Invalid MIDI file (track 00: data byte without a running status at 0x17)\n"},
      {"a real-time status", concat({head, chunk("MTrk", {0x00, 0xF8})}),
       "  Invalid MIDI file (track 00: status byte F8 not allowed in a file at 0x17)\n"},
      {"a status inside an event", concat({head, chunk("MTrk", {0x00, 0x90, 60, 0x90})}),
       "  Invalid MIDI file (track 00: data byte 90 with bit 7 set at 0x19)\n"},
  };
  // The checks do not stop the loop, and each prints the case's name, so one run shows every
  // damaged file that is treated differently.
  for (const auto& c : cases) {
    const Import imported = fromMidi(c.file, "bad.mid");
    EXPECT_FALSE(imported.imported) << c.what;
    EXPECT_TRUE(imported.rseq.empty()) << c.what;
    EXPECT_EQ(imported.output, c.reason) << c.what;
    // The log may hold other lines first, so only its end is compared; the output has to be the
    // reason and nothing else.
    EXPECT_TRUE(imported.log.ends_with(c.reason)) << c.what << "\n" << imported.log;
  }
}

TEST(ImportTest, FormatTwoImportsItsFirstTrack) {
  const Bytes file = midi(2, 96,
                          {track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, kEnd)}),
                           track({at(0, {0x91, 62, 100}), at(96, {0x81, 62, 0}), at(0, kEnd)})});
  const Import imported = fromMidi(file, "song.mid");
  // The 3 events are the second track's note-on, note-off and end-of-track event; the end of the
  // track counts as well.
  EXPECT_EQ(imported.output, "  Track 00 OK\n  WARNING: 3 events not imported, see the log\n");
  EXPECT_NE(imported.log.find("  WARNING: Format 2 MIDI file: only its first track is imported, "
                              "3 events of 1 more tracks dropped\n"),
            std::string::npos)
      << imported.log;
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(musicOf(convertBack(imported).midi).notes,
            (decltype(Music::notes){{0, 60, 100, 0, 96}}));
}

// `notes` note-ons a tick apart, in running status, none released.
Bytes noteStorm(uint32_t notes) {
  // The first event alone carries the status byte 0x90; all later notes lean on it, which keeps
  // each of them to three bytes.
  Bytes body = {0x00, 0x90, 0, 100};
  // The body comes to 4 + 3 * (notes - 1) + 4 = 3 * notes + 5 bytes, so this reserve is enough and
  // the vector never grows by copying.
  body.reserve(3 * notes + 8);
  // The modulo keeps the note below 128; a larger byte would be read as a status byte. It also
  // starts each pitch again every 128 ticks while the earlier ones still sound.
  for (uint32_t i = 1; i < notes; ++i)
    body.insert(body.end(), {0x01, static_cast<uint8_t>(i % 128), 100});
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  return concat({header(0, 1, 96), chunk("MTrk", body)});
}

// Out of memory, an import returns "Not enough memory" and no file, and the
// next imports: a storm of 20 million notes held at once needs far more than
// the 256 MiB of a child process that makes both calls and reports through a
// pipe.
TEST(ImportTest, RunningOutOfMemoryFailsThatImportAlone) {
  if (testing::kSanitized) GTEST_SKIP() << "memory limits do not mix with AddressSanitizer";
  // About 60 MB, built before the fork so that the limit does not hit its construction; the
  // child's copy still counts towards its 256 MiB.
  const Bytes storm = noteStorm(20'000'000);
  const Bytes next =
      midi(1, 96, {track({at(0, {0x90, 60, 100}), at(96, {0x80, 60, 0}), at(0, kEnd)})});
  // Imported in the parent, without a limit, as the result the child has to match after its
  // failure.
  const Import expectedNext = fromMidi(next, "next.mid");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The limit is set in a child because it would otherwise stay on the test process and starve
  // every later test.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child must leave through _exit and never return into the test runner, which would run the
  // remaining tests twice and flush buffered output a second time.
  if (child == 0) {
    ::close(pipeEnds[0]);
    const struct rlimit limit = {256ull << 20, 256ull << 20};
    // A failure to set the limit goes into the report, so the comparison at the end fails and says
    // why.
    std::string report = ::setrlimit(RLIMIT_AS, &limit) == 0 ? "" : "setrlimit failed\n";
    {
      // The enclosing block frees this result before the next import, which then has to manage
      // with what the failed one gave back.
      const Import failed = fromMidi(storm, "storm.mid");
      report += "imported " + std::to_string(failed.imported) + ", " +
                std::to_string(failed.rseq.size()) + " bytes\n" + failed.output +
                (failed.log.ends_with("  Not enough memory\n") ? "the log says so\n" : failed.log);
    }
    const Import imported = fromMidi(next, "next.mid");
    report += imported.rseq == expectedNext.rseq ? "next imported\n" : "next differs\n";
    for (size_t done = 0; done < report.size();) {
      // A write to a pipe may take fewer bytes than offered, so the loop carries on from `done`
      // until the whole report is sent.
      const ssize_t n = ::write(pipeEnds[1], report.data() + done, report.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  // Reads until end of file, which comes only once every write end is closed; that is why the
  // parent closes its own first. Reading comes before waitpid because a child blocked on a full
  // pipe would never exit.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells a child that crashed or could not write its report from one that finished, which the
  // report alone might not show.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "imported 0, 0 bytes\n  Not enough memory\nthe log says so\nnext imported\n");
}

TEST(ImportTest, HostileFilesAreRefusedOrImportedWithinBounds) {
  {  // 65,535 tracks
    // The largest count the header's 16-bit field can hold.
    Bytes file = header(1, 65535, 96);
    const Bytes empty = track({at(0, kEnd)});
    for (int t = 0; t < 65535; ++t) file.insert(file.end(), empty.begin(), empty.end());
    const Import imported = fromMidi(file, "many.mid");
    EXPECT_EQ(imported.output, "  Track 00 OK\n");
    // Tracks without channel events must not cost space of their own in the sequence: 65,535 of
    // them still give a file of under 64 bytes.
    EXPECT_LT(imported.rseq.size(), 64u);
  }
  // A delta of 0x0FFFFFFF before every event: at 96 ticks a quarter note the
  // song soon passes 2^32 ticks; at the slowest division it fits.
  std::vector<Bytes> events;
  // 2000 deltas of 268,435,455 ticks. At division 96, 16 of them reach 4,294,967,280 and the 17th
  // passes 4,294,967,295. At division 0x7FFF the whole song shrinks to about 1.57 billion ticks.
  for (int i = 0; i < 1000; ++i) {
    events.push_back(at(0x0FFFFFFF, {0x90, static_cast<uint8_t>(i % 128), 100}));
    events.push_back(at(0x0FFFFFFF, {0x80, static_cast<uint8_t>(i % 128), 0}));
  }
  events.push_back(at(0, kEnd));
  EXPECT_EQ(fromMidi(midi(1, 96, {track(events)}), "far.mid").output,
            "  MIDI file too long for a sequence (track 00 passes tick 4294967295)\n");
  // 0x7FFF is the largest division in ticks per quarter note, as bit 15 marks an SMPTE division.
  const Import slow = fromMidi(midi(1, 0x7FFF, {track(events)}), "slow.mid");
  ASSERT_TRUE(slow.imported) << slow.output;
  EXPECT_EQ(musicOf(convertBack(slow).midi).notes.size(), 1000u);

  // A storm of ten million notes never released: each lasts to the track's end.
  const Bytes storm = noteStorm(10'000'000);
  const Import stormed = fromMidi(storm, "storm.mid");
  ASSERT_TRUE(stormed.imported) << stormed.output;
  // Ties the output's size to the input's, so an encoding that grows out of proportion with many
  // overlapping notes fails here.
  EXPECT_LT(stormed.rseq.size(), 3 * storm.size());
}

}  // namespace
}  // namespace tonvert
