#!/usr/bin/env bash
# The modes that make RSEQ files, as a user runs them: a listing assembled
# back into the same file (through a pipe and beside its text), a made file
# never put over one that exists without --force (nor ever over its input),
# a text with errors not assembled, a MIDI file made into a sequence that
# converts again, -r taking each mode's own files, and standard output.
# Usage: cli_making_test.sh <tonvert> <make_song> <make_corpus> <demo.rseq> [step]
# With a step above 1 (the sanitizer build, whose processes start slowly),
# the program's round trip takes every step-th corpus file; the library's
# takes them all in every build.
set -uo pipefail
tonvert=$(realpath "$1")
make_song=$(realpath "$2")
make_corpus=$(realpath "$3")
demo=$(realpath "$4")
step=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=support/cli_harness.sh
source "$(dirname "$0")/support/cli_harness.sh"

cd "$work" || exit 1
"$make_song" song.rseq 8 || exit 1
cp song.rseq original.rseq

# The listing through a pipe gives the very same file.
"$tonvert" --list song.rseq | timeout 60 "$tonvert" --no-log --assemble --output piped.rseq - \
  >/dev/null 2>&1
cmp -s piped.rseq song.rseq || fail "pipe: the same bytes"
"$tonvert" --list song.rseq | timeout 60 "$tonvert" --no-log --assemble - >stdout.rseq 2>/dev/null
cmp -s stdout.rseq song.rseq || fail "standard output: the same bytes"

# Every file the container accepts, through the pipe: the differential
# corpus and the bundled example.
mkdir corpus
"$make_corpus" corpus >/dev/null || exit 1
cp "$demo" corpus/
same=0
taken=0
for file in corpus/*; do
  (((taken++) % step == 0)) || [[ $file == */demo.rseq ]] || continue
  "$tonvert" --list "$file" >listed.txt
  # A file the container refuses is listed as its reason alone.
  [[ $(sed -n 2p listed.txt) == .rseq* ]] || continue
  timeout 60 "$tonvert" --no-log --assemble --output back.rseq - <listed.txt >/dev/null 2>&1
  if cmp -s back.rseq "$file"; then
    ((same++))
  else
    fail "round trip of $(basename "$file")"
  fi
  rm -f back.rseq
done
[ "$same" -gt $((2000 / step)) ] || fail "round trip: most of the corpus accepted ($same)"

# Beside its text, the game's own file is kept unless --force is given.
"$tonvert" --list song.rseq >song.txt
cp song.txt listing.txt
printf 'not a sequence' >song.rseq
run --no-log --assemble song.txt
[ "$status" = 2 ] || fail "exists: status $status"
[ "$(cat stdout)" = $'song.txt:\n  Output exists, not replaced (--force replaces it)' ] || fail "exists: line"
[ "$(cat song.rseq)" = "not a sequence" ] || fail "exists: kept"
run --no-log -n --assemble song.txt
[ "$status" = 0 ] || fail "-n: status $status"
[ "$(cat song.rseq)" = "not a sequence" ] || fail "-n: kept"
run --no-log --force --assemble song.txt
[ "$status" = 0 ] || fail "--force: status $status"
cmp -s song.rseq original.rseq || fail "--force: replaced"
run --no-log -q --force --assemble song.txt
[ ! -s stdout ] || fail "-q: nothing to say"
run --no-log --force --assemble --output song.txt song.txt
[ "$status" = 2 ] || fail "over its input: status $status"
[ "$(cat stdout)" = $'song.txt:\n  Output would overwrite the input' ] || fail "over its input: line"
cmp -s listing.txt song.txt || fail "over its input: text kept"

# A text with a mistake: said as a compiler says it, nothing written.
printf 'no_such_command 1\n' >bad.txt
run --no-log --assemble bad.txt
[ "$status" = 2 ] || fail "errors: status $status"
[ "$(cat stdout)" = $'bad.txt:\n  Not assembled, errors: 1' ] || fail "errors: line"
grep -q '^bad\.txt:1:1: ' stderr || fail "errors: diagnostic"
[ ! -e bad.rseq ] || fail "errors: nothing written"

# A MIDI file made into a sequence converts again; -r takes .mid and .MIDI.
"$tonvert" --no-log --loop-markers original.rseq || exit 1
mkdir -p tree/deep
cp original.mid tree/a.mid
cp original.mid tree/deep/b.MIDI
cp original.rseq tree/c.rseq
printf 'MThd' >tree/deep/broken.mid
run --no-log --from-midi -r tree
[ "$status" = 2 ] || fail "-r: status $status (a file refused)"
[ -s tree/a.rseq ] && [ -s tree/deep/b.rseq ] || fail "-r: made"
grep -q '^  Invalid MIDI file' stdout || fail "-r: refused"
[ ! -e tree/deep/broken.rseq ] || fail "-r: nothing for the refused"
cmp -s tree/c.rseq original.rseq || fail "-r: the sequence left alone"
run --no-log tree/a.rseq
[ "$status" = 0 ] || fail "made: converts, status $status"
run --no-log --from-midi -r tree
grep -q 'Output exists, not replaced (--force replaces it)' stdout || fail "again: kept without --force"
run --no-log --from-midi -o made --force tree/a.mid
[ -s made/tree/a.rseq ] || fail "-o: under the folder"

((failures == 0))
