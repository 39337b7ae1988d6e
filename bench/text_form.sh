#!/usr/bin/env bash
# The assembler against the listing on the 30 MB big regular workload
# (bench/make_workloads.cc, big1/big.rseq): `tonvert --list` of it into a
# text, then `assemble` of that text (bench/assemble.cc) back into the file,
# each a whole process, best of ROUNDS (default 3) wall-clock times, and the
# assembler's peak memory against the text's size. The goals: the assembler
# within 2x the listing's time, its peak within 3x the text's size; the
# round trip must give the same bytes.
#
# Usage: bench/text_form.sh
# Environment: BUILD_DIR (default build/text-form), WORK_DIR (default
# /dev/shm/tonvert-text-form), ROUNDS.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/text-form}
work=${WORK_DIR:-/dev/shm/tonvert-text-form}
rounds=${ROUNDS:-3}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
  -DTONVERT_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tonvert make_workloads assemble >/dev/null
if [[ ! -e "$work/complete" || "$build/bench/make_workloads" -nt "$work/complete" ]]; then
  rm -rf "$work"
  "$build/bench/make_workloads" "$work" big1
  touch "$work/complete"
fi
trap 'rm -f "$work"/big.txt "$work"/back.rseq "$work"/time' EXIT
input=$work/big1/big.rseq

# run <output file> <command...>: "seconds peak-KiB" of one run.
run() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$out"
  tail -n 1 "$work/time"
}

best_list=999999 best_asm=999999 list_peak=0 asm_peak=0
for ((i = 0; i < rounds; i++)); do
  read -r seconds peak < <(run "$work/big.txt" "$build/tonvert" --list "$input")
  if awk -v a="$seconds" -v b="$best_list" 'BEGIN { exit !(a < b) }'; then best_list=$seconds; fi
  list_peak=$peak
  read -r seconds peak < <(run /dev/null "$build/bench/assemble" "$work/big.txt" "$work/back.rseq")
  if awk -v a="$seconds" -v b="$best_asm" 'BEGIN { exit !(a < b) }'; then best_asm=$seconds; fi
  asm_peak=$peak
done
# The listing starts with the program's "; file NAME" line, a comment.
cmp "$input" "$work/back.rseq" || { echo "text_form: the round trip changed the file" >&2; exit 1; }

input_mib=$(du -m --apparent-size "$input" | cut -f1)
text_bytes=$(stat -c %s "$work/big.txt")
awk -v input="$input_mib" -v text="$text_bytes" -v list="$best_list" -v asm="$best_asm" \
  -v lpeak="$list_peak" -v apeak="$asm_peak" 'BEGIN {
  printf "input %d MiB, text %.1f MiB; best of the rounds:\n", input, text / 1048576
  printf "  --list     %6.2f s  peak %7.1f MiB\n", list, lpeak / 1024
  printf "  assemble   %6.2f s  peak %7.1f MiB\n", asm, apeak / 1024
  printf "  time ratio %.2f (goal 2), peak / text %.2f (goal 3)\n", asm / list, apeak * 1024 / text
}'
