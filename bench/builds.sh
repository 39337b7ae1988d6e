# Sourced by bench/compare-builds.sh and bench/instructions.sh, from the
# repository's top folder: builds of revisions, kept in build/compare-builds,
# the working tree's bench tools and the workloads they write.
root=build/compare-builds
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
      { echo "${0##*/}: no revision $1" >&2; exit 1; }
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

# Builds the named bench targets of the working tree into $tools.
tools=$root/tools
build_tools() {
  echo "Building $* from the working tree ..." >&2
  if ! { cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
    -DTONVERT_BENCH=ON -DCMAKE_CXX_COMPILER="$cxx" &&
    cmake --build "$tools" -j2 --target "$@"; } >"$root/tools.log" 2>&1; then
    tail -n 30 "$root/tools.log" >&2
    exit 1
  fi
}

# Sets $work to the workloads' folder (WORK_DIR, else /dev/shm where it has
# room, else build/compare-builds/workloads), writing them there unless the
# same make_workloads did, and deletes the outputs and logs of runs at exit.
use_workloads() {
  local shm=/dev/shm/tonvert-compare-builds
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
}
