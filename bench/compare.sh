#!/usr/bin/env bash
# The whole-process comparison: builds tonvert (release) with the floor
# program, writes the workloads with our own assembler and prints the median
# ratios of tonvert against its baselines.
#
# Usage: bench/compare.sh [samples]
# Environment: BUILD_DIR (default build/compare), WORK_DIR (default
# build/compare-workloads; about 1.5 GB once tonvert's outputs are beside them).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/compare}
work=${WORK_DIR:-build/compare-workloads}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
  -DTONVERT_BENCH=ON >/dev/null
cmake --build "$build" --target tonvert floor make_workloads compare

# The generator is deterministic: its output is kept until it changes.
if [[ ! -e "$work/complete" || "$build/bench/make_workloads" -nt "$work/complete" ]]; then
  echo "Writing the workloads to $work ..."
  rm -rf "$work"
  "$build/bench/make_workloads" "$work"
  touch "$work/complete"
fi

"$build/bench/compare" "$(realpath "$build/tonvert")" "$(realpath "$build/bench/floor")" \
  "$(realpath "$work")" "$@"
