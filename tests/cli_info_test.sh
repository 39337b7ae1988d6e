#!/usr/bin/env bash
# --help, -h and --version: standard output and exit status, nothing
# converted and the log of an earlier run left alone, before any error of the
# command line and whatever -q says; after the first path they are paths like
# any other. Without arguments: the usage text.
# Usage: cli_info_test.sh <tonvert> <project version>
set -uo pipefail
tonvert=$(realpath "$1")
version=$2

usage=$'tonvert\nUsage: tonvert [-i] file1.rseq [file2.rseq [file3.rseq [...]]]\n-i - ignore jump commands\n'
earlier_log=$'earlier.rseq:\n  Failed\n'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: tonvert $1: $2"
  failures=$((failures + 1))
}

# check <expected status> <expected stdout> <log kept: yes|no> <argument>...
# Standard error is expected to hold $errors (empty unless set for one check).
errors=''
check() {
  local status=$1 expected=$2 log_kept=$3 expected_errors=$errors
  shift 3
  errors=''

  printf '%s' "$earlier_log" >tonvert.log.txt
  "$tonvert" "$@" >stdout 2>stderr
  local actual=$?
  local args="$*"
  [[ $actual == "$status" ]] || fail "$args" "exit status $actual, expected $status"
  printf '%s' "$expected" | cmp -s - stdout ||
    fail "$args" "standard output differs:"$'\n'"$(cat stdout)"
  printf '%s' "$expected_errors" | cmp -s - stderr ||
    fail "$args" "standard error differs:"$'\n'"$(cat stderr)"
  if printf '%s' "$earlier_log" | cmp -s - tonvert.log.txt; then
    [[ $log_kept == yes ]] || fail "$args" "the log was not written"
  else
    [[ $log_kept == no ]] || fail "$args" "the log of the earlier run was touched"
  fi
}

printf 'not an RSEQ file' >song.rseq

# The help text lists every option, one line each.
"$tonvert" --help >help || fail --help "exit status $?"
[[ $(head -n 1 help) == "Usage: tonvert [options] [--] file.rseq ..." ]] ||
  fail --help "first line: $(head -n 1 help)"
for option in -i -d '-o, --output-dir DIR' '--output FILE' '--log FILE' '--log-append FILE' \
  --no-log '-q, --quiet' '-n, --no-clobber' '-r, --recursive' '--loops N' --loop-markers -- '-h, --help' --version; do
  [[ $(grep -c -F -e "  $option " help) == 1 ]] || fail --help "no one line for $option"
done
help=$(cat help)$'\n'

check 1 "$usage" yes
check 0 "$help" yes --help
check 0 "$help" yes -h
check 0 "$help" yes -i -d --help song.rseq
check 0 "$help" yes -h --version
check 0 "$help" yes -q --help
check 0 "$help" yes --output x -o missing-folder --help a b
check 0 "$help" yes --log song.rseq --help song.rseq
check 0 "tonvert $version"$'\n' yes --version
check 0 "tonvert $version"$'\n' yes -d --version --help song.rseq
hint() { printf 'tonvert: no file and no option %s (options come before the first file; see tonvert --help)\n' "$@"; }
errors=$(hint --help -h --version)$'\n'
check 2 $'song.rseq:\nInvalid RSEQ file (bad RSEQ chunk)\n--help:\n  Couldn\'t open file\n-h:\n  Couldn\'t open file\n--version:\n  Couldn\'t open file\n' \
  no song.rseq --help -h --version
errors=$(hint -help --Version)$'\n'
check 2 $'-help:\n  Couldn\'t open file\n--Version:\n  Couldn\'t open file\n' no -help --Version
check 0 "tonvert $version"$'\n' yes --quiet --version --no-log song.rseq
check 0 "$help" yes --loops 0 --help

# Errors in the looping options: exit 1 with the error on standard error,
# nothing converted or logged.
count_error=$'tonvert: --loops takes a number from 1 to 100\n'
exclude_error=$'tonvert: --loops and -i exclude each other\n'
for args in '--loops 0 song.rseq' '--loops=1000 song.rseq' '--loop-markers --loops' \
  '--loops --loop-markers song.rseq'; do
  errors=$count_error
  # shellcheck disable=SC2086 # the words of one command line
  check 1 '' yes $args
done
for args in '-i --loops 1 song.rseq' '--loops=3 --loop-markers -i song.rseq'; do
  errors=$exclude_error
  # shellcheck disable=SC2086 # the words of one command line
  check 1 '' yes $args
done

# Text that cannot be written is a failure.
for args in --help --version; do
  "$tonvert" $args >/dev/full 2>/dev/null
  status=$?
  [[ $status == 1 ]] || fail "$args >/dev/full" "exit status $status, expected 1"
done
[[ -e song.mid ]] && fail "song.rseq --help" "wrote song.mid"

((failures == 0))
