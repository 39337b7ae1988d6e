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
root=build/compare-builds
rounds=${ROUNDS:-9}
cxx=$(realpath "$(command -v "${CXX:-c++}")")

# The working tree's files, tracked or new, that exist.
worktree_files() {
  git ls-files -z --cached --others --exclude-standard | sort -zu |
    while IFS= read -r -d '' file; do
      if [[ -e $file || -L $file ]]; then printf '%s\0' "$file"; fi
    done
}

# Prints the folder holding src/ and build/ of a build of $1 (a revision or
# --worktree), building it unless an earlier run did with this compiler.
build_of() {
  local dir
  if [[ $1 == --worktree ]]; then
    # Named by the files' contents, so an unchanged tree is built once.
    dir=$root/worktree-$(worktree_files | xargs -0 sha256sum | sha256sum | cut -c1-16)
  else
    dir=$root/$(git rev-parse --verify --quiet "$1^{commit}") ||
      { echo "compare-builds: no revision $1" >&2; exit 1; }
  fi
  if [[ ! -f $dir/complete || $(<"$dir/complete") != "$cxx" ]]; then
    echo "Building $1 in $dir ..." >&2
    rm -rf "$dir"
    mkdir -p "$dir/src"
    if [[ $1 == --worktree ]]; then
      worktree_files | tar --null -T - -cf - | tar -xf - -C "$dir/src"
    else
      git clone -q --no-checkout . "$dir/src"
      git -C "$dir/src" checkout -q --detach "${dir##*/}"
    fi
    if ! { cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTONVERT_TESTS=OFF -DCMAKE_CXX_COMPILER="$cxx" &&
      cmake --build "$dir/build" -j2 --target tonvert; } >"$dir/build.log" 2>&1; then
      tail -n 30 "$dir/build.log" >&2
      exit 1
    fi
    echo "$cxx" >"$dir/complete"
  fi
  echo "$dir"
}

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

tools=$root/tools
echo "Building the floor, make_workloads and compare from the working tree ..." >&2
if ! { cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
  -DTONVERT_BENCH=ON -DCMAKE_CXX_COMPILER="$cxx" &&
  cmake --build "$tools" -j2 --target floor make_workloads compare; } >"$root/tools.log" 2>&1; then
  tail -n 30 "$root/tools.log" >&2
  exit 1
fi

shm=/dev/shm/tonvert-compare-builds
if [[ -n ${WORK_DIR:-} ]]; then
  work=$WORK_DIR
elif [[ -e $shm/complete ]] ||
  { [[ -d /dev/shm ]] && (($(df --output=avail -k /dev/shm | tail -n 1) > 1024 * 1024)); }; then
  work=$shm
else
  work=$root/workloads
fi
if [[ ! -e "$work/complete" || "$tools/bench/make_workloads" -nt "$work/complete" ]]; then
  echo "Writing the workloads to $work ..." >&2
  rm -rf "$work"
  "$tools/bench/make_workloads" "$work" batch big1 music held scaling warnings labels
  touch "$work/complete"
fi
# tonvert replaces its outputs, so runs need no cleaning between them.
trap 'find "$work" \( -name "*.mid" -o -name "*.log.txt" -o -name "*.tmp" \) -delete' EXIT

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
