// The core over whole sequences held in memory, as the executable drives it:
// readContainer, decodeSequence, then the file's pieces, with a reporter that
// drops every message. Bytes are input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/report.h"
#include "decoder/decoder.h"
#include "midi/midi_file.h"
#include "rseq/container.h"
#include "rseq/converter_state.h"
#include "workloads.h"

namespace tonvert {
namespace {

class DiscardingReporter : public Reporter {
 public:
  void print(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void log(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

// The buffers live across iterations, as they live across the files of a batch.
struct Core {
  ConverterState state;
  DiscardingReporter reporter;
  std::string outputPath;
  std::vector<uint8_t> heads;
  std::vector<std::span<const uint8_t>> pieces;

  void convert(const std::vector<uint8_t>& input) {
    if (readContainer(state, input, "in.rseq", reporter, outputPath)) {
      decodeSequence(state, input, Options{}, reporter);
      midiFilePieces(state.tracks, heads, pieces);
    }
    benchmark::DoNotOptimize(pieces.data());
  }
  size_t midiBytes() const {
    size_t bytes = 0;
    for (std::span<const uint8_t> piece : pieces) bytes += piece.size();
    return bytes;
  }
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
