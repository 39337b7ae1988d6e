#!/usr/bin/env bash
# The differential check: builds tonvert at a base revision and from the
# working tree, runs both on a corpus of a few thousand generated inputs
# (tools/make_corpus.cc) with every option set, one file per run and in
# batches, and compares what each run leaves: the .mid bytes (or that there
# is none), standard output and error, the log's bytes and the exit status.
# It also counts the inputs that met each rare path of the base build, so
# that a corpus which stopped reaching one is noticed.
#
# Usage: tools/diffcheck.sh [REV]        (REV defaults to 221b935)
#
# Environment:
#   DIFFCHECK_WORK     the source tree to check (default: this working tree)
#   DIFFCHECK_TIMEOUT  seconds a run may take before it is killed (default 120)
#   DIFFCHECK_KEEP=1   keep the scratch folder on /dev/shm
#   DIFFCHECK_JOBS     runs at a time (default 2)
#   TONVERT_STREAM_EVERY_TRACK=1  reaches both builds: the working tree's
#                      then writes every track of a file output as it ends
#
# Exit status: 0 when the outputs are the same (or differ only as
# tools/diffcheck-known.txt allows) and every rare path was met; 1 otherwise.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-221b935}
work_src=$(cd "${DIFFCHECK_WORK:-$repo}" && pwd)
timeout_s=${DIFFCHECK_TIMEOUT:-120}
out=$repo/build/diffcheck
known_file=$repo/tools/diffcheck-known.txt
cxx=$(command -v "${CXX:-g++}")
jobs=${DIFFCHECK_JOBS:-2} # two real cores on the smallest machine
batch_size=25 # inputs per batch run
shown=10      # differences printed in full

die() {
  echo "diffcheck: $*" >&2
  exit 1
}

# configure_and_build <source> <build folder> <what it is>
configure_and_build() {
  local src=$1 dir=$2 what=$3
  mkdir -p "$dir"
  if ! cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVERT_TESTS=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" >"$dir/configure.log" 2>&1; then
    tail -n 20 "$dir/configure.log" >&2
    die "$what ($src) does not configure with -DTONVERT_TESTS=OFF; stopping (log: $dir/configure.log)"
  fi
  if ! cmake --build "$dir" --target tonvert -j2 >"$dir/build.log" 2>&1; then
    tail -n 30 "$dir/build.log" >&2
    die "$what ($src) does not build; stopping (log: $dir/build.log)"
  fi
}

# --- builds ------------------------------------------------------------------
start=$SECONDS
commit=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}") || die "unknown revision $rev"
mkdir -p "$out"
base_dir=$out/base-${rev//[^A-Za-z0-9._-]/_}
stamp="$commit $cxx $("$cxx" --version | head -n 1)"
if [[ -x $base_dir/build/tonvert && -f $base_dir/stamp && $(<"$base_dir/stamp") == "$stamp" ]]; then
  echo "base $rev ($commit): reusing $base_dir"
else
  echo "base $rev ($commit): building in $base_dir"
  rm -rf "$base_dir"
  mkdir -p "$base_dir"
  git clone --quiet --no-checkout "$repo" "$base_dir/src"
  git -C "$base_dir/src" checkout --quiet --detach "$commit"
  configure_and_build "$base_dir/src" "$base_dir/build" "revision $rev"
  echo "$stamp" >"$base_dir/stamp"
fi
base_bin=$base_dir/build/tonvert

work_dir=$out/work
# A build folder configured for another source tree cannot be reused.
if [[ -f $work_dir/CMakeCache.txt ]] &&
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$work_src" "$work_dir/CMakeCache.txt"; then
  rm -rf "$work_dir"
fi
echo "work: building $work_src in $work_dir"
configure_and_build "$work_src" "$work_dir" "the working tree"
work_bin=$work_dir/tonvert
echo "builds done in $((SECONDS - start)) s"

# --- corpus ------------------------------------------------------------------
scratch=$(mktemp -d /dev/shm/diffcheck.XXXXXX)
pids=()
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true
  wait
  if [[ ${DIFFCHECK_KEEP:-0} == 1 ]]; then
    echo "scratch folder kept: $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
corpus=$scratch/corpus
(cd "$repo" && "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -I tests tools/make_corpus.cc \
  tests/support/rseq_builder.cc -o "$out/make_corpus")
"$out/make_corpus" "$corpus" "$repo/fuzz/regressions" >/dev/null
mapfile -t inputs < <(cd "$corpus" && LC_ALL=C ls)
((${#inputs[@]} > 0)) || die "the corpus is empty"
batches=$(((${#inputs[@]} + batch_size - 1) / batch_size))
echo "corpus: ${#inputs[@]} inputs in $corpus"

# --- runs --------------------------------------------------------------------
option_names=(none -i -d -i-d --loops-3 --loop-markers --json --info --list)
option_sets=(0 1 2 3 4 5 6 7 8)

# run_in <binary> <folder> <option set 0-8> <input names...>: one run in a
# folder of its own, the inputs under in/ as for the other build.
run_in() {
  local bin=$1 dir=$2 set=$3 status=0
  shift 3
  local args=()
  case $set in
  1) args=(-i) ;;
  2) args=(-d) ;;
  3) args=(-i -d) ;;
  4) args=(--loops 3) ;;
  5) args=(--loop-markers) ;;
  6) args=(--json) ;;
  7) args=(--info) ;;
  8) args=(--list) ;;
  esac
  ln -- "${@/#/$corpus/}" "$dir/in/"
  (cd "$dir" && exec timeout -k 5 "$timeout_s" "$bin" "${args[@]}" "${@/#/in/}" >stdout 2>stderr) ||
    status=$?
  echo "$status" >"$dir/status"
}

# The line `line` of a file, printable and cut to 100 characters.
line_of() { sed -n "${2}{p;q}" "$1" | cut -c1-100 | cat -v; }

# record_differences <unit> <folder>: one line per differing output, from
# `diff -rq` of the two builds' folders.
record_differences() {
  local unit=$1 top=$2 line path set file what name detail a b where
  while IFS= read -r line; do
    if [[ $line == "Files "* ]]; then
      path=${line#"Files $top/base/"}
      path=${path%% and *}
      detail=
    elif [[ $line == "Only in $top/"* ]]; then
      where=${line#"Only in $top/"}
      detail="only the ${where%%/*} build wrote it"
      path=${where#*/}
      path=${path/: //}
    else
      detail=$line
      path='?/?'
    fi
    set=${path%%/*}
    file=${path#*/}
    name=$unit
    case $file in
    stdout | stderr | status) what=$file ;;
    tonvert.log.txt) what=log ;;
    in/*)
      what=mid
      [[ $unit == batch-* ]] && name="$unit:${file#in/}"
      ;;
    *) what=$file ;;
    esac
    if [[ -z $detail ]]; then
      a=$top/base/$path
      b=$top/work/$path
      if [[ $what == status ]]; then
        detail="base $(<"$a"), work $(<"$b")"
      else
        detail=$(cmp -- "$a" "$b" 2>&1 | sed -e 's/.* differ: //' \
          -e "s|^cmp: EOF on $top/\([a-z]*\)/[^ ]*|the \1 build's ends|") || true
        if [[ $what != mid && $detail =~ line\ ([0-9]+) ]]; then
          detail="$detail; base: $(line_of "$a" "${BASH_REMATCH[1]}") | work: $(line_of "$b" "${BASH_REMATCH[1]}")"
        elif [[ $what == mid ]]; then
          detail="$detail; sizes $(stat -c %s "$a") and $(stat -c %s "$b")"
        fi
      fi
    fi
    [[ $set == [0-8] ]] && set=${option_names[set]}
    printf '%s\t%s\t%s\t%s\n' "$name" "$set" "$what" "$detail"
  done <"$top/diff" >>"$scratch/differences.$worker"
}

# The rare paths one input met in the base build, judged from its logs and
# outputs: prints its name and the paths, if any.
rare_paths_of() {
  local name=$1 top=$2 mids
  mids=$(find "$top/base" -name '*.mid' ! -name "$name" -printf '%P %s\n')
  awk -v name="$name" -v mids="$mids" -v insize="$(stat -c %s "$corpus/$name")" '
    FNR == 1 {
      set = FILENAME; sub(/\/tonvert\.log\.txt$/, "", set); sub(/.*\//, "", set)
      first = 0; split("", opened)
    }
    /Endless loop at/ { hit["endless-loop"] = 1 }
    /has run 16 times/ { hit["16-runs-of-a-slot"] = 1 }
    /work limit reached/ { limited[set] = 1 }
    /cut short at 0x/ && !/work limit/ { hit["truncation"] = 1 }
    /Log limit reached/ { hit["log-limit"] = 1 }
    /no track slot/ { hit["slot-above-15"] = 1 }
    # Track 0 is started before any turn; every turn ends with its OK or
    # cut-short line, and nothing is logged as a turn begins: a start of
    # slot NN logged since the last turn end belongs to the turn that ends next.
    /^  Begin decoding/ { first = 1; split("", opened) }
    /^  Trk [0-9][0-9] started from/ {
      if (first) first = 0; else opened[substr($0, 7, 2)] = 1
    }
    /^  Trk [0-9][0-9] OK$/ || /^  Trk [0-9][0-9] cut short/ {
      if (substr($0, 7, 2) in opened) hit["self-open"] = 1
      split("", opened)
    }
    END {
      n = split(mids, lines, "\n")
      for (i = 1; i <= n; ++i) {
        split(lines[i], f, " ")
        s = f[1]; sub(/\/.*/, "", s)
        midsize[s] = f[2]
      }
      bound = 16 * 1048576 + 64 * insize
      if (bound > 2147483648) bound = 2147483648
      for (s in limited) {
        if (midsize[s] + 0 >= bound / 4) hit["event-byte-bound"] = 1
        else hit["command-bound"] = 1
      }
      line = name
      for (h in hit) line = line " " h
      print line
    }' "$top"/base/[0-3]/tonvert.log.txt
}

# check_unit <unit> <input names...>: every option set on both builds, each
# run in a fresh folder; then the comparison.
check_unit() {
  local unit=$1 top=$scratch/run.$worker set
  shift
  rm -rf "$top"
  for set in "${option_sets[@]}"; do mkdir -p "$top"/{base,work}/"$set"/in; done
  for set in "${option_sets[@]}"; do
    run_in "$base_bin" "$top/base/$set" "$set" "$@"
    run_in "$work_bin" "$top/work/$set" "$set" "$@"
  done
  if ! diff -rq "$top/base" "$top/work" >"$top/diff" 2>&1; then
    record_differences "$unit" "$top"
  fi
  [[ $unit == batch-* ]] || rare_paths_of "$1" "$top" >>"$scratch/rare.$worker"
  rm -rf "$top"
}

# worker <number>: its share of the inputs one by one, then of the batches,
# each batch taking every batches-th input so that kinds mix.
worker() {
  worker=$1
  local i b members
  : >"$scratch/differences.$worker"
  : >"$scratch/rare.$worker"
  for ((i = worker; i < ${#inputs[@]}; i += jobs)); do
    check_unit "${inputs[i]}" "${inputs[i]}"
  done
  for ((b = worker; b < batches; b += jobs)); do
    members=()
    for ((i = b; i < ${#inputs[@]}; i += batches)); do members+=("${inputs[i]}"); done
    check_unit "$(printf 'batch-%03d' "$b")" "${members[@]}"
  done
}

run_start=$SECONDS
for ((w = 0; w < jobs; ++w)); do
  worker "$w" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || die "a worker failed"; done
pids=()
run_time=$((SECONDS - run_start))

# --- known differences -------------------------------------------------------
known_globs=()
known_whats=()
known_sets=()
if [[ -f $known_file ]]; then
  while IFS= read -r line; do
    read -r glob what set rest <<<"${line%%#*}"
    [[ -n ${glob:-} ]] || continue
    [[ -z ${rest:-} ]] || die "$known_file: more than three fields in: $line"
    case ${what:-} in
    mid | stdout | stderr | log | status | "*") ;;
    *) die "$known_file: no such output '$what' (mid, stdout, stderr, log, status or *)" ;;
    esac
    known_globs+=("$glob")
    known_whats+=("$what")
    known_sets+=("${set:-*}")
  done <"$known_file"
fi

is_known() {
  local k
  for k in "${!known_globs[@]}"; do
    # shellcheck disable=SC2053 # the entries are globs
    [[ $1 == ${known_globs[k]} && $3 == ${known_whats[k]} && $2 == ${known_sets[k]} ]] && return 0
  done
  return 1
}

# Runs of one input first: they name the input.
cat "$scratch"/differences.[0-9]* | LC_ALL=C sort |
  awk '/^batch-/ { batch[++n] = $0; next } { print } END { for (i = 1; i <= n; ++i) print batch[i] }' \
    >"$out/differences.txt"
differences=0
known=0
unknown=()
while IFS=$'\t' read -r name set what detail; do
  ((++differences))
  if is_known "$name" "$set" "$what"; then
    ((++known))
  else
    unknown+=("$name [$set] $what: $detail")
  fi
done <"$out/differences.txt"

# --- summary -----------------------------------------------------------------
rare_paths=(endless-loop 16-runs-of-a-slot command-bound event-byte-bound truncation log-limit
  slot-above-15 self-open)
cat "$scratch"/rare.[0-9]* >"$out/rare-paths.txt"
single_runs=$((${#inputs[@]} * 4 * 2))
batch_runs=$((batches * 4 * 2))
echo
echo "== diffcheck: $rev ($commit) against $work_src"
echo "inputs: ${#inputs[@]} ($(printf '%s\n' "${inputs[@]}" |
  sed -E 's/-[0-9]{4}\.rseq$//; s/^(names|regress)[-.].*/\1/' |
  sort | uniq -c | awk '{printf "%s%s %d", sep, $2, $1; sep = ", "}'))"
echo "runs: $((single_runs + batch_runs)) ($single_runs of one input, $batch_runs of batches of" \
  "$batches x about $batch_size inputs), in $run_time s"
echo "differences: $differences, known: $known, unknown: ${#unknown[@]} (all: $out/differences.txt)"
echo "rare paths (inputs that met each in the base build, any option set):"
missing=()
for path in "${rare_paths[@]}"; do
  count=$(grep -c -- " $path\( \|$\)" "$out/rare-paths.txt" || true)
  example=$(grep -m 1 -- " $path\( \|$\)" "$out/rare-paths.txt" | cut -d' ' -f1 || true)
  printf '  %-18s %5d  %s\n' "$path" "$count" "${example:+e.g. $example}"
  ((count > 0)) || missing+=("$path")
done

status=0
if ((${#unknown[@]} > 0)); then
  echo
  echo "FAIL: ${#unknown[@]} differences (input, options, output, first difference):"
  printf '%s\n' "${unknown[@]:0:shown}" | sed 's/^/  /'
  ((${#unknown[@]} <= shown)) || echo "  ... and $((${#unknown[@]} - shown)) more"
  status=1
fi
if ((${#missing[@]} > 0)); then
  echo "FAIL: no input met: ${missing[*]}"
  status=1
fi
((status != 0)) || echo "OK: the outputs are the same, every rare path was met"
echo "total $((SECONDS - start)) s"
exit "$status"
