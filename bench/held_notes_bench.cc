// Held-note shapes that must not go quadratic in the number of held notes,
// each next to a benign baseline with as many notes released promptly.
// Every iteration builds a fresh track and drives writeNoteOn, advanceTime
// and finishTrack directly. Items are notes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "midi/event_writer.h"
#include "midi/track_state.h"

namespace tonvert {
namespace {

constexpr uint32_t kNotes = 200'000;
constexpr uint32_t kFarAhead = 0x40000000;  // far beyond the end of any track here

void finish(benchmark::State& state, TrackState& track) {
  finishTrack(track);
  benchmark::DoNotOptimize(track.eventBytes.data());
  benchmark::ClobberMemory();
  state.counters["bytes"] = static_cast<double>(track.eventBytes.size());
}

// Baseline: each note is released by the wait that follows it.
void BM_PromptReleases(benchmark::State& state) {
  for (auto _ : state) {
    TrackState track;
    for (uint32_t i = 0; i < kNotes; ++i) {
      writeNoteOn(track, i % 128, 100, 1);
      advanceTime(track, 1);
    }
    finish(state, track);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNotes);
}
BENCHMARK(BM_PromptReleases)->Unit(benchmark::kMillisecond);

// Shape 1: long notes struck back to back, then one-tick waits that release
// none of them; finishTrack cuts them all.
void BM_LongNotesThenShortWaits(benchmark::State& state) {
  for (auto _ : state) {
    TrackState track;
    for (uint32_t i = 0; i < kNotes; ++i) writeNoteOn(track, i % 128, 100, kFarAhead);
    for (uint32_t i = 0; i < kNotes; ++i) advanceTime(track, 1);
    finish(state, track);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNotes);
}
BENCHMARK(BM_LongNotesThenShortWaits)->Unit(benchmark::kMillisecond);

// Shape 2: each note followed by a one-tick wait, the end ticks far ahead in
// random order, then one long wait that releases them all.
void BM_RandomFarEndsThenLongWait(benchmark::State& state) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<uint32_t> length(kFarAhead / 2, kFarAhead);
  std::vector<uint32_t> lengths(kNotes);
  for (uint32_t& l : lengths) l = length(rng);
  for (auto _ : state) {
    TrackState track;
    for (uint32_t i = 0; i < kNotes; ++i) {
      writeNoteOn(track, i % 128, 100, lengths[i]);
      advanceTime(track, 1);
    }
    advanceTime(track, 2 * kFarAhead);
    finish(state, track);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNotes);
}
BENCHMARK(BM_RandomFarEndsThenLongWait)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonvert
