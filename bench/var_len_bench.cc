// The variable-length quantity both ways: writing MIDI delta times and
// lengths, and reading the command stream's numbers. Items are numbers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/byte_cursor.h"
#include "midi/event_writer.h"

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

// The numbers one after another, five bytes of room each.
std::vector<uint8_t> encode(const std::vector<uint32_t>& numbers) {
  std::vector<uint8_t> out(5 * numbers.size());
  uint8_t* at = out.data();
  for (uint32_t n : numbers) at += putVarLen(n, at);
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

void BM_WriteVarLen(benchmark::State& state) {
  const auto numbers = numbersOfLength(state.range(0));
  std::vector<uint8_t> out(5 * numbers.size());
  for (auto _ : state) {
    uint8_t* at = out.data();
    for (uint32_t n : numbers) at += putVarLen(n, at);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNumbers));
}
BENCHMARK(BM_WriteVarLen)->DenseRange(1, 5);

void BM_ReadVarLen(benchmark::State& state) {
  const std::vector<uint8_t> encoded = encode(numbersOfLength(state.range(0)));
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
