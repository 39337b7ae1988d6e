// The counts of backwards jumps that --loops keeps: an arrival, then a
// reset of everything between the jump's target and the jump, as following
// it does. The reset spans a whole input of the given size, so its time per
// pair should not grow with the size: it visits only the groups of counts
// that arrivals filled.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "decoder/jump_counts.h"

namespace tonvert {
namespace {

// Jumps spread over the input, each arrived at and then reset with the whole
// range below it, the way the outermost loop of a song resets the inner ones.
void BM_ArrivalAndWideReset(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) << 20;
  JumpCounts counts(size);
  constexpr uint32_t kJumps = 1024;
  const uint64_t step = size / kJumps;
  uint32_t jump = 0;
  for (auto _ : state) {
    const auto place = static_cast<uint32_t>(step * jump + step / 2);
    benchmark::DoNotOptimize(counts.arrive(place));
    counts.arrive(static_cast<uint32_t>(place - 1));  // an inner jump the reset clears
    counts.reset(0, place);
    jump = (jump + 1) % kJumps;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ArrivalAndWideReset)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
}  // namespace tonvert
