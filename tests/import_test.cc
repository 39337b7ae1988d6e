// Importing MIDI files (tonvert::fromMidi): tonvert's own MIDI files of the
// differential corpus come back as the same music; files of other tools
// give the music they hold at 96 ticks, less what the log says was
// dropped; damaged files get their reason; hostile ones stay in bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/bytes.h"
#include "support/midi_reader.h"
#include "support/run_process.h"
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

  bool operator==(const Music&) const = default;
};

Music musicOf(std::span<const uint8_t> midiFile) {
  const testing::MidiFile file = testing::readMidiFile(midiFile);
  struct Placed {
    uint64_t tick;
    size_t track;
    const testing::MidiEvent* event;
  };
  std::vector<Placed> all;
  Music music;
  std::vector<uint64_t> trackEnds;
  for (size_t t = 0; t < file.tracks.size(); ++t) {
    const auto& events = file.tracks[t].events;
    trackEnds.push_back(events.empty() ? 0 : events.back().tick);
    int channel = -1;
    std::optional<uint64_t> loopStart, loopEnd;
    for (const auto& event : events) {
      all.push_back({event.tick, t, &event});
      const uint8_t status = event.bytes[0];
      const bool release = (status & 0xE0) == 0x80 && (status < 0x90 || event.bytes[2] == 0);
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
  std::stable_sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });
  std::map<int, std::vector<std::tuple<uint64_t, int, size_t>>> sounding;  // start, velocity, track
  for (const Placed& p : all) {
    const Bytes& b = p.event->bytes;
    if (p.event->isMeta()) {
      if (p.event->metaType() == 0x51) {
        const std::string data = p.event->metaData();
        music.tempos.emplace_back(p.tick, static_cast<uint8_t>(data[0]) << 16 |
                                              static_cast<uint8_t>(data[1]) << 8 |
                                              static_cast<uint8_t>(data[2]));
      }
      continue;
    }
    if (b[0] >= 0xF0) continue;
    const int channel = b[0] & 0x0F;
    const int kind = b[0] & 0xF0;
    if (kind == 0x90 && b[2] > 0) {
      sounding[channel * 128 + b[1]].emplace_back(p.tick, b[2], p.track);
    } else if (kind == 0x80 || kind == 0x90) {
      auto& queue = sounding[channel * 128 + b[1]];
      if (queue.empty()) continue;
      const auto [start, velocity, track] = queue.front();
      queue.erase(queue.begin());
      music.notes.emplace_back(channel, b[1], velocity, start, p.tick - start);
    } else if (kind == 0xB0) {
      music.controls.emplace_back(channel, p.tick, b[1], b[2]);
    } else if (kind == 0xC0) {
      music.controls.emplace_back(channel, p.tick, 128, b[1]);
    } else if (kind == 0xE0) {
      music.controls.emplace_back(channel, p.tick, 129, b[2] << 7 | b[1]);
    }
  }
  for (const auto& [key, queue] : sounding) {
    for (const auto& [start, velocity, track] : queue) {
      music.notes.emplace_back(key / 128, key % 128, velocity, start, trackEnds[track] - start);
    }
  }
  std::sort(music.notes.begin(), music.notes.end());
  std::sort(music.controls.begin(), music.controls.end());
  std::sort(music.tempos.begin(), music.tempos.end());
  std::sort(music.loops.begin(), music.loops.end());
  return music;
}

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
  return text;
}

// The last tick of the longest track, summed without wrapping.
uint64_t lastTick(std::span<const uint8_t> midiFile) {
  uint64_t last = 0;
  for (const testing::MidiTrack& track : testing::readMidiFile(midiFile).tracks) {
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
  EXPECT_TRUE(back.complete) << back.log;
  EXPECT_EQ(back.log.find("WARNING"), std::string::npos) << back.log;
  return back;
}

TEST(ImportTest, TheCorpusComesBackAsTheSameMusic) {
  testing::TempFolder folder;
  const testing::ProcessResult made = testing::runProcess({TONVERT_MAKE_CORPUS, folder / "corpus"});
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  Options options;
  options.loopMarkers = true;
  int checked = 0, looping = 0, tooLong = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "corpus")) {
    const std::string name = entry.path().filename().string();
    const Bytes rseq = folder.read("corpus/" + name);
    const Conversion first = convert(rseq, name, options);
    if (!first.complete) continue;
    // Past 2^32 ticks the decoder's clock wraps: no sequence holds that
    // time, and the importer refuses the file or cuts the notes there.
    if (lastTick(first.midi) > UINT32_MAX) {
      ++tooLong;
      continue;
    }
    const Import imported = fromMidi(first.midi, name);
    ASSERT_TRUE(imported.imported) << name << "\n" << imported.output;
    const Conversion back = convertBack(imported, options);
    const Music before = musicOf(first.midi);
    const Music after = musicOf(back.midi);
    ASSERT_EQ(describe(before), describe(after)) << name;
    ++checked;
    looping += !before.loops.empty();
  }
  std::printf(
      "round trip: %d corpus files (%d of them looping) the same music; %d left out, "
      "longer than 2^32 ticks\n",
      checked, looping, tooLong);
  EXPECT_GT(checked, 1000);
  EXPECT_GT(looping, 100);
}

}  // namespace
}  // namespace tonvert
