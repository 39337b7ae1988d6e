// The variable-length quantity both ways: writing MIDI delta times and
// lengths, and reading the command stream's numbers. Items are numbers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "midi/event_writer.h"
#include "rseq/byte_cursor.h"

namespace tonvert {
namespace {

constexpr size_t kNumbers = 1 << 16;

// Numbers of `state.range(0)` bytes in their encoding.
std::vector<uint32_t> numbersOfLength(int64_t bytes) {
  std::mt19937 rng(7);
  const uint32_t low = bytes == 1 ? 0 : 1u << (7 * (bytes - 1));
  const uint32_t high = bytes == 5 ? UINT32_MAX : (1u << (7 * bytes)) - 1;
  std::uniform_int_distribution<uint32_t> pick(low, high);
  std::vector<uint32_t> numbers(kNumbers);
  for (uint32_t& n : numbers) n = pick(rng);
  return numbers;
}

void BM_WriteVarLen(benchmark::State& state) {
  const auto numbers = numbersOfLength(state.range(0));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    for (uint32_t n : numbers) writeVarLen(out, n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNumbers));
}
BENCHMARK(BM_WriteVarLen)->DenseRange(1, 5);

void BM_ReadVarLen(benchmark::State& state) {
  std::vector<uint8_t> encoded;
  for (uint32_t n : numbersOfLength(state.range(0))) writeVarLen(encoded, n);
  for (auto _ : state) {
    ByteCursor in(encoded);
    uint32_t value = 0;
    uint64_t length = 0;
    uint32_t sum = 0;
    while (in.readVarLen(value, length)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNumbers));
}
BENCHMARK(BM_ReadVarLen)->DenseRange(1, 5);

}  // namespace
}  // namespace tonvert
