#!/usr/bin/env bash
# The whole-process comparison: builds tonvert (release) with the floor
# program, writes the workloads with our own assembler and prints the median
# ratios of tonvert against its baselines.
#
# Usage: bench/compare.sh [samples]
# Environment: BUILD_DIR (default build/compare), WORK_DIR (default
# /dev/shm/tonvert-compare where /dev/shm has room, so that the file work is
# memory copies and the compute shows; else build/compare-workloads). The
# workloads take 0.7 GB and are kept; the outputs and logs, up to 3 GB more
# while one output replaces another, are deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/compare}
shm=/dev/shm/tonvert-compare
if [[ -n ${WORK_DIR:-} ]]; then
  work=$WORK_DIR
elif [[ -e $shm/complete ]] ||
  { [[ -d /dev/shm ]] && (($(df --output=avail -k /dev/shm | tail -n 1) > 4 * 1024 * 1024)); }; then
  work=$shm
else
  work=build/compare-workloads
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
  -DTONVERT_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tonvert floor make_workloads compare

# The generator is deterministic: its output is kept until it changes.
if [[ ! -e "$work/complete" || "$build/bench/make_workloads" -nt "$work/complete" ]]; then
  echo "Writing the workloads to $work ..."
  rm -rf "$work"
  "$build/bench/make_workloads" "$work"
  touch "$work/complete"
fi
trap 'find "$work" \( -name "*.mid" -o -name "*.log.txt" -o -name "*.tmp" \) -delete' EXIT

"$build/bench/compare" "$(realpath "$build/tonvert")" "$(realpath "$build/bench/floor")" \
  "$(realpath "$work")" "$@"
