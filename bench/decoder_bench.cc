// The core over whole sequences held in memory, as the executable drives it:
// convertFile into an output that only measures the MIDI file, with a
// reporter that drops every line. Bytes are input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/convert_file.h"
#include "workloads.h"

namespace tonvert {
namespace {

class DiscardingReporter : public Reporter {
 public:
  void print(Event, std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void log(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

// Takes the pieces of the MIDI file without writing them.
class MeasuringOutput : public Output {
 public:
  bool put(uint64_t, std::span<const std::span<const uint8_t>> pieces) override {
    benchmark::DoNotOptimize(pieces.data());
    return true;
  }
  Outcome commit(uint64_t size) override {
    bytes = size;
    return Outcome::kDone;
  }
  uint64_t bytes = 0;
};

// The buffers live across iterations, as they live across the files of a batch.
struct Core {
  Storage storage;
  DiscardingReporter reporter;
  MeasuringOutput output;

  void convert(const std::vector<uint8_t>& input) {
    storage.giveBackLarge();
    convertFile(input, Options{}, {Outcome::kDone, "in.mid"}, output, reporter, storage);
  }
  size_t midiBytes() const { return output.bytes; }
};

void convertEach(benchmark::State& state, const std::vector<uint8_t>& input) {
  Core core;
  for (auto _ : state) core.convert(input);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["midi_bytes"] = static_cast<double>(core.midiBytes());
}

// The command loop over a long stream: 16 tracks calling shared passages.
void BM_LongStream(benchmark::State& state) {
  const auto input = bench::bigSequence(static_cast<uint64_t>(state.range(0)) << 20);
  convertEach(state, input);
}
BENCHMARK(BM_LongStream)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Bytes that are no command: one warning line each.
void BM_UnknownCommands(benchmark::State& state) {
  convertEach(state, bench::unknownCommandsSequence(1'000'000));
}
BENCHMARK(BM_UnknownCommands)->Unit(benchmark::kMillisecond);

// Many small files one after another, as a batch converts them.
void BM_SmallFiles(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> inputs;
  size_t bytes = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    inputs.push_back(bench::batchSequence(seed));
    bytes += inputs.back().size();
  }
  Core core;
  for (auto _ : state) {
    for (const auto& input : inputs) core.convert(input);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SmallFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonvert
