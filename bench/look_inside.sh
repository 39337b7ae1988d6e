#!/usr/bin/env bash
# Output size and peak memory of the modes that look inside (--list, --info,
# --json) against the allowances they are held to: output at most 64 times
# the input's size plus 1 MiB, peak memory at most the input's size plus
# 16 MiB plus the conversion's own peak on the same file. The shapes are the
# 30 MB command streams (big regular, random music) and label names that
# overlap (overlapping/names.rseq, from make_workloads).
#
# Usage: bench/look_inside.sh
# Environment: BUILD_DIR (default build/look-inside), WORK_DIR (default
# /dev/shm/tonvert-look-inside).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/look-inside}
work=${WORK_DIR:-/dev/shm/tonvert-look-inside}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
  -DTONVERT_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tonvert make_workloads >/dev/null
tonvert=$(realpath "$build/tonvert")
if [[ ! -e "$work/complete" || "$build/bench/make_workloads" -nt "$work/complete" ]]; then
  rm -rf "$work"
  "$build/bench/make_workloads" "$work" big1 music overlapping
  touch "$work/complete"
fi
trap 'rm -f "$work"/out.* "$work"/*/*.mid "$work"/*/*.log.txt' EXIT

# peak_kib <output file> <command...>: runs it, its standard output to the file.
peak_kib() {
  local out=$1
  shift
  /usr/bin/time -f %M -o "$work/out.time" "$@" >"$out" 2>/dev/null || true
  tail -n 1 "$work/out.time"
}

fails=0
printf '%-34s %-7s %11s %11s %9s %8s\n' input mode output allowed "peak MiB" allowed
for input in big1/big.rseq music/music.rseq overlapping/names.rseq; do
  path=$work/$input
  size=$(stat -c %s "$path")
  convert=$(peak_kib "$work/out.convert" "$tonvert" -q "$path")
  for mode in --list --info --json; do
    peak=$(peak_kib "$work/out.text" "$tonvert" "$mode" "$path")
    bytes=$(stat -c %s "$work/out.text")
    out_allowed=$((64 * size + 1048576))
    mem_allowed=$(((size + 16 * 1048576) / 1024 + convert))
    verdict=ok
    if ((bytes > out_allowed || peak > mem_allowed)); then
      verdict=OVER
      fails=1
    fi
    printf '%-34s %-7s %11d %11d %9.1f %8.1f %s\n' "$input" "$mode" "$bytes" "$out_allowed" \
      "$(awk "BEGIN { print $peak / 1024 }")" "$(awk "BEGIN { print $mem_allowed / 1024 }")" \
      "$verdict"
  done
done
exit $fails
