#!/usr/bin/env bash
# Loads the bash completion and completes command lines in a folder of its
# own: option names, folders after -o, files after --output and the logs, the
# loop counts, operands after = as bash splits them, files only past the
# options; and the options offered are those of --help, so the two cannot
# drift apart.
# Usage: completion_test.sh <tonvert> <completion file>
set -uo pipefail
tonvert=$(realpath "$1")
completion=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion" || {
  echo "FAIL: $completion does not load"
  exit 1
}
[[ $(complete -p tonvert) == 'complete -F _tonvert tonvert' ]] ||
  fail "registered as: $(complete -p tonvert)"

# compopt works only while bash completes: here it records what it was asked.
compopt() { asked="$*"; }

# complete_words <word>...: the replies to the command line whose last word is
# completed, sorted, after "F:" when bash is told they are file names.
complete_words() {
  asked=''
  COMPREPLY=()
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  _tonvert tonvert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local replies
  replies=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  [[ $asked == '-o filenames' ]] && replies="F: $replies"
  echo "${replies% }"
}

mkdir "$work/music" && touch "$work/a.rseq" "$work/art.txt" "$work/--lost.rseq" &&
  cd "$work" || exit 1
log_options='--log --log-append --loop-cc --loop-markers --loops'
# expected replies | the command line, words separated by |
while IFS='|' read -r expected line; do
  IFS="|" read -r -a words <<<"$line|"
  got=$(complete_words "${words[@]}")
  [[ $got == "$expected" ]] || fail "tonvert ${words[*]:1}<TAB>: '$got', expected '$expected'"
done <<EOF_CASES
$log_options|tonvert|--lo
F: music|tonvert|-o|
F: music|tonvert|--output-dir|=|m
F: music|tonvert|--output-dir|=
F: a.rseq art.txt|tonvert|--output|a
F: --lost.rseq a.rseq art.txt music|tonvert|--log|
F: a.rseq art.txt|tonvert|--log-append|=|a
9 90 91 92 93 94 95 96 97 98 99|tonvert|--loops|9
10 100|tonvert|--loops|=|10
F: a.rseq art.txt|tonvert|-q|a
F: --lost.rseq|tonvert|--log|--lo
F: --lost.rseq|tonvert|a.rseq|--lo
F: --lost.rseq|tonvert|-|--lo
F: --lost.rseq|tonvert|--|--lo
F: --lost.rseq|tonvert|a.rseq|--log|=|--lo
$log_options|tonvert|-o|music|--loops|2|--lo
$log_options|tonvert|--output-dir|=|music|--log|=|x|--lo
EOF_CASES

# Every option --help shows, and no other, is offered after a -.
helped=$("$tonvert" --help | awk -F'  ' '/^  -/ { print $2 }' | tr -s ', ' '\n' | grep '^-' |
  LC_ALL=C sort | tr '\n' ' ')
helped=${helped% }
[[ -n $helped ]] || fail "no options read from tonvert --help"
offered=$(complete_words tonvert -)
[[ $offered == "$helped" ]] || fail "offered: $offered"$'\n'"--help shows: $helped"

((failures == 0)) || exit 1
echo "completion: every case passed"
