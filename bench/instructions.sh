#!/usr/bin/env bash
# Instructions per command of whole runs of tonvert on the workloads of
# bench/compare-builds.sh, counted by valgrind --tool=cachegrind: a count
# that the machine's load does not change. A run's instructions (process
# start, reading, decoding, writing, the log) are divided by the commands
# its inputs decode (bench/count_commands.cc: the same for every build that
# writes the same bytes); the batch also per file.
#
# Usage: bench/instructions.sh [REV...]   (revisions or --worktree; default HEAD)
# Environment: JOBS (runs at a time, default 4), CXX and WORK_DIR as for
# bench/compare-builds.sh, whose builds and workloads it shares.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/builds.sh

(($# > 0)) || set -- HEAD
builds=()
for rev in "$@"; do builds+=("$(build_of "$rev")"); done
build_tools make_workloads count_commands
use_workloads
toolsPath=$(realpath "$tools")

batch=()
for i in $(seq -f %04g 0 1999); do batch+=("seq$i.rseq"); done
# name, folder, inputs
workloads=(
  "big:big1:big.rseq"
  "music:music:music.rseq"
  "batch:batch:${batch[*]}"
  "warnings:warnings:unknown.rseq"
  "held long-notes:held:long-notes.rseq"
  "held long-notes benign:held:long-notes-benign.rseq"
  "held far-ends:held:far-ends.rseq"
  "held far-ends benign:held:far-ends-benign.rseq"
  "held alternating:held:alternating.rseq"
  "held alternating benign:held:alternating-benign.rseq"
  "labels everywhere:labels:everywhere.rseq"
  "labels none:labels:none.rseq"
)

results=$(mktemp -d)
trap 'rm -rf "$results"; find "$work" \( -name "*.mid" -o -name "*.log.txt" -o -name "*.tmp" \) -delete' EXIT

# count <index> <build index or "commands"> <folder> <inputs...>
count() {
  local at=$1 build=$2 folder=$3
  shift 3
  if [[ $build == commands ]]; then
    (cd "$work/$folder" && "$toolsPath/bench/count_commands" "$@") >"$results/$at.commands"
  else
    local tonvert
    tonvert=$(realpath "${builds[$build]}/build/tonvert")
    # Each build writes into a copy of the inputs' folder of its own, so that
    # runs at once never share an output or a log.
    local place=$results/run-$at-$build
    mkdir -p "$place"
    for input in "$@"; do ln -s "$work/$folder/$input" "$place/$input"; done
    (cd "$place" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
      "$tonvert" "$@" 2>&1 >/dev/null) | sed -n 's/^==[0-9]*== I *refs: *//p' | tr -d , \
      >"$results/$at.$build"
    rm -rf "$place"
  fi
}

jobs=${JOBS:-4}
for at in "${!workloads[@]}"; do
  IFS=: read -r name folder inputs <<<"${workloads[$at]}"
  for build in commands "${!builds[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
    # shellcheck disable=SC2086 # the inputs are words without spaces
    count "$at" "$build" "$folder" $inputs &
  done
done
wait

printf '%-26s %12s' workload commands
for rev in "$@"; do printf ' %14s' "${rev:0:14}"; done
printf '   instructions per command\n'
for at in "${!workloads[@]}"; do
  IFS=: read -r name folder inputs <<<"${workloads[$at]}"
  commands=$(<"$results/$at.commands")
  printf '%-26s %12s' "$name" "$commands"
  for build in "${!builds[@]}"; do
    awk -v i="$(<"$results/$at.$build")" -v c="$commands" 'BEGIN { printf " %14.1f", i / c }'
  done
  printf '\n'
  if [[ $name == batch ]]; then
    printf '%-26s %12s' "batch, per file" 2000
    for build in "${!builds[@]}"; do
      awk -v i="$(<"$results/$at.$build")" 'BEGIN { printf " %14.0f", i / 2000 }'
    done
    printf '\n'
  fi
done
