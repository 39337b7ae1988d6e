// Labels by stream offset: filling and settling the table, looking labels
// up, and the decoder's lookup before every command with many labels near
// and none near.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/report.h"
#include "decoder/decoder.h"
#include "rseq/container.h"
#include "rseq/labels.h"
#include "support/rseq_builder.h"

namespace tonvert {
namespace {

using testing::buildRseq;
using testing::LabelRecord;
using testing::StreamBuilder;

class DiscardingReporter : public Reporter {
 public:
  void print(Event, std::string_view) override {}
  void log(std::string_view) override {}
};

std::vector<uint32_t> randomKeys(size_t count) {
  std::mt19937 rng(11);
  std::vector<uint32_t> keys(count);
  for (uint32_t& k : keys) k = rng() & 0xFFFFFF;
  return keys;
}

// A table of `keys`, each record at a place of its own.
LabelTable tableOf(const std::vector<uint32_t>& keys) {
  LabelTable table;
  table.reserve(keys.size());
  for (uint32_t i = 0; i < keys.size(); ++i) table.add(keys[i], 16 * i, 8);
  table.settle();
  return table;
}

// Adding labels in random key order and settling the table. Items are labels.
void BM_FillLabelTable(benchmark::State& state) {
  const auto keys = randomKeys(static_cast<size_t>(state.range(0)));
  LabelTable table;
  for (auto _ : state) {
    table.clear();
    table.reserve(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i) table.add(keys[i], 16 * i, 8);
    table.settle();
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_FillLabelTable)->Arg(1 << 10)->Arg(1 << 20);

// Exact lookups at random offsets, about half of them labelled.
void BM_FindLabel(benchmark::State& state) {
  const auto keys = randomKeys(static_cast<size_t>(state.range(0)));
  const LabelTable table = tableOf(keys);
  const auto probes = randomKeys(keys.size() / 2);
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < probes.size(); ++i) {
      const uint32_t key = i % 2 ? keys[i] : probes[i];
      const size_t at = table.firstFrom(key);
      found += at < table.size() && table[at].key == key;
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
  std::unique_ptr<Tracks> tracks;
  DiscardingReporter reporter;
  for (auto _ : state) {
    const Container container = readContainer(input, reporter);
    Sequence sequence = decodeSequence(container, Options{}, reporter, std::move(tracks));
    benchmark::DoNotOptimize((*sequence.tracks)[0].eventBytes.data());
    tracks = std::move(sequence.tracks);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWaits));
}
BENCHMARK(BM_DecodeWithLabels)->Arg(0)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonvert
