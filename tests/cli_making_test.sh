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
failed=0
check() { # check <what> <command>...: fails <what> unless the command succeeds
  local what=$1
  shift
  "$@" || { echo "FAIL: $what"; failed=1; }
}
run() { # run <argument>...: the run's status, standard output and error
  timeout 60 "$tonvert" --no-log "$@" >out.txt 2>err.txt
  status=$?
}

cd "$work" || exit 1
"$make_song" song.rseq 8 || exit 1
cp song.rseq original.rseq

# The listing through a pipe gives the very same file.
"$tonvert" --list song.rseq | timeout 60 "$tonvert" --no-log --assemble --output piped.rseq - \
  >/dev/null 2>&1
check "pipe: the same bytes" cmp -s piped.rseq song.rseq
"$tonvert" --list song.rseq | timeout 60 "$tonvert" --no-log --assemble - >stdout.rseq 2>/dev/null
check "standard output: the same bytes" cmp -s stdout.rseq song.rseq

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
    echo "FAIL: round trip of $(basename "$file")"
    failed=1
  fi
  rm -f back.rseq
done
check "round trip: most of the corpus accepted ($same)" [ "$same" -gt $((2000 / step)) ]

# Beside its text, the game's own file is kept unless --force is given.
"$tonvert" --list song.rseq >song.txt
cp song.txt listing.txt
printf 'not a sequence' >song.rseq
run --assemble song.txt
check "exists: status $status" [ "$status" = 2 ]
check "exists: line" [ "$(cat out.txt)" = $'song.txt:\n  Output exists, not replaced (--force replaces it)' ]
check "exists: kept" [ "$(cat song.rseq)" = "not a sequence" ]
run -n --assemble song.txt
check "-n: status $status" [ "$status" = 0 ]
check "-n: kept" [ "$(cat song.rseq)" = "not a sequence" ]
run --force --assemble song.txt
check "--force: status $status" [ "$status" = 0 ]
check "--force: replaced" cmp -s song.rseq original.rseq
run -q --force --assemble song.txt
check "-q: nothing to say" [ ! -s out.txt ]
run --force --assemble --output song.txt song.txt
check "over its input: status $status" [ "$status" = 2 ]
check "over its input: line" [ "$(cat out.txt)" = $'song.txt:\n  Output would overwrite the input' ]
check "over its input: text kept" cmp -s listing.txt song.txt

# A text with a mistake: said as a compiler says it, nothing written.
printf 'no_such_command 1\n' >bad.txt
run --assemble bad.txt
check "errors: status $status" [ "$status" = 2 ]
check "errors: line" [ "$(cat out.txt)" = $'bad.txt:\n  Not assembled, errors: 1' ]
check "errors: diagnostic" grep -q '^bad\.txt:1:1: ' err.txt
check "errors: nothing written" [ ! -e bad.rseq ]

# A MIDI file made into a sequence converts again; -r takes .mid and .MIDI.
"$tonvert" --no-log --loop-markers original.rseq || exit 1
mkdir -p tree/deep
cp original.mid tree/a.mid
cp original.mid tree/deep/b.MIDI
cp original.rseq tree/c.rseq
printf 'MThd' >tree/deep/broken.mid
run --from-midi -r tree
check "-r: status $status (a file refused)" [ "$status" = 2 ]
check "-r: made" [ -s tree/a.rseq ] && [ -s tree/deep/b.rseq ]
check "-r: refused" grep -q '^  Invalid MIDI file' out.txt
check "-r: nothing for the refused" [ ! -e tree/deep/broken.rseq ]
check "-r: the sequence left alone" cmp -s tree/c.rseq original.rseq
run tree/a.rseq
check "made: converts, status $status" [ "$status" = 0 ]
run --from-midi -r tree
check "again: kept without --force" grep -q 'Output exists, not replaced (--force replaces it)' out.txt
run --from-midi -o made --force tree/a.mid
check "-o: under the folder" [ -s made/tree/a.rseq ]

exit $failed
