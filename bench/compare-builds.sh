#!/usr/bin/env bash
# Compares two builds of tonvert on the whole-process workloads. Each is built
# from a clean clone into build/compare-builds/<commit>/ (the working tree:
# worktree-<hash of its files>/), kept for the next run: release, target
# tonvert only, both with the same compiler. The
# workloads are written once by the working tree's make_workloads; then
# bench/compare.cc --builds runs the old build, the new one and the floor in
# turns on each and prints the medians of the paired ratios.
#
# Usage: bench/compare-builds.sh OLD [NEW]
#   OLD, NEW: revisions, NEW by default HEAD; --worktree for the working tree
#   as it is (tracked and new files, committed or not).
# Environment: ROUNDS (default 9), CXX (default c++), WORK_DIR (default
# /dev/shm/tonvert-compare-builds where /dev/shm has room, else
# build/compare-builds/workloads). The workloads take 0.1 GB and are kept;
# the outputs and logs, up to 0.5 GB more, are deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

if (($# < 1 || $# > 2)); then
  echo "usage: bench/compare-builds.sh OLD [NEW]   (each a revision or --worktree)" >&2
  exit 1
fi
rounds=${ROUNDS:-9}
source bench/builds.sh

describe() {
  if [[ $1 == --worktree ]]; then
    echo "working tree on $(git log -1 --format='%h %s'), $(git status --porcelain | wc -l)" \
      "files changed or new (${2##*/})"
  else
    git log -1 --format='%H %s' "${2##*/}"
  fi
}

old_arg=$1
new_arg=${2:-HEAD}
old=$(build_of "$old_arg")
new=$(build_of "$new_arg")

build_tools floor make_workloads compare
use_workloads

echo "old: $(describe "$old_arg" "$old")"
echo "new: $(describe "$new_arg" "$new")"
echo "compiler: $cxx ($("$cxx" --version | head -n 1))"
for side in old new; do
  dir=${!side}
  sed -n 's/^\(CMAKE_CXX_FLAGS\(_RELEASE\)\?\):[A-Z]*=/\1=/p' "$dir/build/CMakeCache.txt" |
    sed "s/^/$side: /"
done
echo "sha256: old $(sha256sum <"$old/build/tonvert" | cut -d' ' -f1)"
echo "        new $(sha256sum <"$new/build/tonvert" | cut -d' ' -f1)"
echo "nproc: $(nproc); workloads in $work"
echo

"$tools/bench/compare" --builds "$(realpath "$old/build/tonvert")" \
  "$(realpath "$new/build/tonvert")" "$(realpath "$tools/bench/floor")" "$(realpath "$work")" \
  "$rounds"
echo
echo "Took $((SECONDS - started)) s"
