// Labels by stream offset: filling the map from a label table, looking names
// up, and the decoder's lookup before every command with many labels near
// and none near.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "rseq/container.h"
#include "rseq/converter_state.h"
#include "rseq/label_map.h"
#include "support/rseq_builder.h"

namespace tonvert {
namespace {

using testing::buildRseq;
using testing::LabelRecord;
using testing::StreamBuilder;

class DiscardingReporter : public Reporter {
 public:
  void print(std::string_view) override {}
  void log(std::string_view) override {}
};

std::vector<uint32_t> randomKeys(size_t count) {
  std::mt19937 rng(11);
  std::vector<uint32_t> keys(count);
  for (uint32_t& k : keys) k = rng() & 0xFFFFFF;
  return keys;
}

// Setting labels in random key order and settling the map. Items are labels.
void BM_FillLabelMap(benchmark::State& state) {
  const auto keys = randomKeys(static_cast<size_t>(state.range(0)));
  LabelMap map;
  for (auto _ : state) {
    map.clear();
    for (uint32_t key : keys) map.set(key, "name");
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_FillLabelMap)->Arg(1 << 10)->Arg(1 << 20);

// Exact lookups at random offsets, about half of them labelled.
void BM_FindLabel(benchmark::State& state) {
  const auto keys = randomKeys(static_cast<size_t>(state.range(0)));
  LabelMap map;
  for (uint32_t key : keys) map.set(key, "name");
  const auto probes = randomKeys(keys.size() / 2);
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < probes.size(); ++i) {
      found += map.find(i % 2 ? keys[i] : probes[i]).has_value();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}
BENCHMARK(BM_FindLabel)->Arg(1 << 10)->Arg(1 << 20);

// A track of 1,000,000 one-tick waits with a label on every `range(0)`th
// command (0: none). Items are commands.
void BM_DecodeWithLabels(benchmark::State& state) {
  constexpr int kWaits = 1'000'000;
  const int every = static_cast<int>(state.range(0));
  StreamBuilder s;
  std::vector<LabelRecord> labels;
  for (int i = 0; i < kWaits; ++i) {
    if (every > 0 && i % every == 0) labels.push_back({s.size(), std::to_string(i)});
    s.wait(1);
  }
  s.end();
  const auto input = buildRseq(s.build(), labels, true);
  ConverterState converter;
  DiscardingReporter reporter;
  std::string outputPath;
  std::vector<uint8_t> midi;
  for (auto _ : state) {
    readContainer(converter, input, "in.rseq", reporter, outputPath);
    decodeSequence(converter, input, RunOptions{}, reporter, midi);
    benchmark::DoNotOptimize(midi.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWaits));
}
BENCHMARK(BM_DecodeWithLabels)->Arg(0)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonvert
