#!/usr/bin/env bash
# Importing a MIDI file (tonvert::fromMidi, through bench/import_midi)
# against converting the sequence it came from: the 30 MB random-music
# workload converted to its MIDI file (75 MB), then imported. Each is run
# ROUNDS times (default 5); the median wall time and peak memory
# (/usr/bin/time) are printed, with their ratios: the goal is an import
# within 2x of the conversion's time and within 3x of the MIDI file's size
# in memory.
#
# Usage: bench/import.sh   (the bench preset's build; WORK_DIR default
# /dev/shm/tonvert-import, else build/import-workloads; ROUNDS)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -n ${WORK_DIR:-} ]]; then
  work=$WORK_DIR
elif [[ -d /dev/shm ]]; then
  work=/dev/shm/tonvert-import
else
  work=build/import-workloads
fi
rounds=${ROUNDS:-5}

build=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target tonvert make_workloads import_midi >/dev/null
mkdir -p "$work"
trap 'rm -f "$work"/*.out' EXIT
[[ -e $work/music/music.rseq ]] || "$build/bench/make_workloads" "$work" music
"$build/tonvert" --no-log -q --output "$work/music.mid" "$work/music/music.rseq"


# median <command...>: "seconds peak-KiB" of the median round by time (a
# refused import, exit status 2, is measured all the same).
median() {
  local i
  for ((i = 0; i < rounds; ++i)); do
    { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null || true; } | tail -n 1
  done | sort -n | sed -n "$(((rounds + 1) / 2))p"
}

read -r convert_s convert_kb < <(median "$build/tonvert" --no-log -q \
  --output "$work/music.mid.out" "$work/music/music.rseq")
midi_bytes=$(stat -c %s "$work/music.mid")
echo "convert music.rseq ($(stat -c %s "$work/music/music.rseq") bytes): ${convert_s} s, $((convert_kb / 1024)) MiB"
"$build/bench/import_midi" "$work/music.mid" "$work/music.rseq.out" | grep -v ' OK$' || true
read -r import_s import_kb < <(median "$build/bench/import_midi" "$work/music.mid" "$work/music.rseq.out")
awk -v s="$import_s" -v kb="$import_kb" -v cs="$convert_s" -v size="$midi_bytes" 'BEGIN {
  printf "import music.mid (%d bytes): %.2f s, %d MiB; time %.2f x the conversion, memory %.2f x the MIDI file\n",
    size, s, kb / 1024, s / cs, kb * 1024 / size }'
echo "RSEQ file imported: $(stat -c %s "$work/music.rseq.out") bytes"
