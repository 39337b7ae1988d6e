#!/usr/bin/env bash
# The edges of the command line, in temporary folders: where the log goes
# (FIFOs, links, standard error, the descriptors of standard output and
# error), what it must never replace, a log that cannot be written, errors on
# standard error, the hint for a mistyped option, non-blocking standard
# output, signals and a bad header on standard input.
# Usage: cli_edges_test.sh <tonvert> <make_song>
set -uo pipefail
tonvert=$(realpath "$1")
make_song=$(realpath "$2")

work=$(mktemp -d)
mounted=''
cleanup() {
  [[ -n $mounted ]] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=support/cli_harness.sh
source "$(dirname "$0")/support/cli_harness.sh"

"$make_song" "$work/song.rseq" 8 || exit 1
"$make_song" "$work/big.rseq" 4000000 || exit 1
"$make_song" "$work/mid.rseq" 100000 || exit 1
ulimit -c 0 # the signals that dump a core
fresh
run song.rseq
cp song.mid "$work/song.mid"
cp tonvert.log.txt "$work/song.log"
ok=$'song.rseq:\n  Track 00 OK'
cannot_create=$'song.rseq:\n  Cannot create tonvert.log.txt, no log is written\n  Track 00 OK'

# A log FIFO is written through when it has a reader, and is not waited on
# when it has none.
fresh
mkfifo tonvert.log.txt
read_fifo tonvert.log.txt got || fail "log FIFO: no reader"
timeout 20 "$tonvert" song.rseq >stdout
expect "log FIFO with a reader" "0 $ok" "$? $(cat stdout)"
wait "$reader"
cmp -s got "$work/song.log" || fail "log FIFO with a reader: the log"
[[ -p tonvert.log.txt ]] || fail "log FIFO with a reader: the FIFO replaced"
timeout 20 "$tonvert" song.rseq >stdout
expect "log FIFO without a reader" "0 $cannot_create" "$? $(cat stdout)"

# A log link of the user's own is followed: the link stays, the file it names
# in another folder is replaced whole, and no temporary is left; with
# --log-append it is appended to.
fresh
mkdir other
printf 'old\n' >other/log.txt
ln -s ../t/other/log.txt tonvert.log.txt
run song.rseq
[[ -L tonvert.log.txt ]] || fail "log link: the link replaced"
cmp -s other/log.txt "$work/song.log" || fail "log link: the file it names"
expect "log link: temporaries" 0 "$(temporaries)"
printf 'old\n' >other/log.txt
run --log-append tonvert.log.txt song.rseq
cat <(printf 'old\n') "$work/song.log" | cmp -s - other/log.txt || fail "log link: appended"

# A log link of another user is not followed: nothing is created or changed.
if [[ $(id -u) == 0 ]]; then
  for mode in --log --log-append; do
    fresh
    printf 'keep' >target
    ln -s target foreign.log
    ln -s missing foreign-missing.log
    chown -h 12345 foreign.log foreign-missing.log
    for log in foreign.log foreign-missing.log; do
      run "$mode" "$log" song.rseq
      expect "$mode another user's link $log" "0 ${cannot_create/tonvert.log.txt/$log}" "$status $(cat stdout)"
    done
    expect "$mode another user's link: target" keep "$(cat target)"
    [[ -e missing ]] && fail "$mode another user's link: created what it names"
    expect "$mode another user's link: temporaries" 0 "$(temporaries)"
  done
else
  echo "skipped: another user's log link (needs root to chown a link)"
fi

# --log - writes the log to standard error; a name that leads to the file
# open as standard error or output is written to that descriptor, not
# replaced. (Private links to /proc/self/fd: the system's /dev is not ours.)
fresh
run --log - song.rseq
expect "--log -: standard output" "0 $ok" "$status $(cat stdout)"
cmp -s stderr "$work/song.log" || fail "--log -: standard error is not the log"
[[ -e tonvert.log.txt || -e ./- ]] && fail "--log -: wrote a log file"
ln -s /proc/self/fd/2 err-link
printf 'before\n' >err
"$tonvert" --log err-link song.rseq >stdout 2>>err
expect "--log /proc/self/fd/2: status" 0 "$?"
cat <(printf 'before\n') "$work/song.log" | cmp -s - err || fail "--log /proc/self/fd/2: standard error"
[[ -L err-link ]] || fail "--log /proc/self/fd/2: the link replaced"
ln -s /proc/self/fd/1 out-link
"$tonvert" --log out-link song.rseq >out 2>stderr
cat <(echo "$ok") "$work/song.log" | sort | cmp -s - <(sort out) ||
  fail "--log /proc/self/fd/1: not the lines and the log"

# The log never replaces an input, an output of the run, the MIDI file on
# standard output or a sequence or MIDI file: exit 1 before anything is
# converted, the message on standard error. The checks go in that order.
fresh
mkdir out
cp song.rseq a.rseq
cp song.rseq b.rseq
cp "$work/song.mid" kept.mid
cp song.rseq kept.rseq
refused() {
  local what=$1 message=$2
  shift 2
  cp "$work/song.mid" a.mid
  rm -f b.mid x.mid out/a.mid tonvert.log.txt
  "$tonvert" "$@" <a.rseq >stdout 2>stderr
  expect "$what" "1 [] [tonvert: $message]" "$? [$(cat stdout)] [$(cat stderr)]"
  [[ -e b.mid || -e x.mid || -e out/a.mid || -e tonvert.log.txt ]] && fail "$what: converted or logged"
  cmp -s a.mid "$work/song.mid" || fail "$what: a.mid changed"
  cmp -s kept.mid "$work/song.mid" || fail "$what: kept.mid changed"
  cmp -s kept.rseq "$work/song.rseq" || fail "$what: kept.rseq changed"
}
refused "log an input" "the log would replace the input b.rseq" --log b.rseq a.rseq b.rseq
refused "log an output" "the log would replace the output b.mid" --log b.mid a.rseq b.rseq
refused "log an output kept by -n" "the log would replace the output a.mid" -n --log a.mid a.rseq
refused "log an appended output" "the log would replace the output a.mid" --log-append a.mid a.rseq
refused "log --output" "the log would replace the output x.mid" --output x.mid --log x.mid a.rseq
refused "log under -o" "the log would replace the output out/a.mid" -o out --log out/a.mid a.rseq
refused "log under -o by another name" "the log would replace the output out/a.mid" \
  -o out --log ./out//a.mid a.rseq
ln -s a.mid link.mid
refused "log a link to an output" "the log would replace the output a.mid" --log link.mid a.rseq
ln a.mid hard.mid
refused "log a hard link to an output" "the log would replace the output a.mid" \
  --log-append hard.mid a.rseq
rm -f link.mid hard.mid
# shellcheck disable=SC2094 # the attack: the log named as the MIDI file's
"$tonvert" --log out.mid - <a.rseq >out.mid 2>stderr
expect "log on standard output with the MIDI file" \
  "1 [tonvert: the log would go to standard output with the MIDI file]" "$? [$(cat stderr)]"
expect "log on standard output: untouched" 0 "$(wc -c <out.mid)"
ln -s /proc/self/fd/1 out-link
"$tonvert" --log out-link - <a.rseq >out.mid 2>stderr
expect "log /proc/self/fd/1 with the MIDI file" \
  "1 [tonvert: the log would go to standard output with the MIDI file]" "$? [$(cat stderr)]"
for mode in --log --log-append; do
  refused "$mode a MIDI file" "kept.mid holds a sequence or MIDI file; the log would replace it" \
    "$mode" kept.mid a.rseq
  refused "$mode an RSEQ file" "kept.rseq holds a sequence or MIDI file; the log would replace it" \
    "$mode" kept.rseq a.rseq
done
cp kept.mid tonvert.log.txt
"$tonvert" a.rseq >stdout 2>stderr
expect "tonvert.log.txt holding a MIDI file" \
  "1 [tonvert: tonvert.log.txt holds a sequence or MIDI file; the log would replace it]" \
  "$? [$(cat stdout)$(cat stderr)]"
cmp -s tonvert.log.txt kept.mid || fail "tonvert.log.txt holding a MIDI file: changed"
"$tonvert" -i >stdout 2>stderr
expect "options alone, tonvert.log.txt holding a MIDI file" "0 []" "$? [$(cat stdout)$(cat stderr)]"
rm tonvert.log.txt
ln -s kept.rseq tonvert.log.txt
"$tonvert" a.rseq >stdout 2>stderr
expect "tonvert.log.txt linking to an RSEQ file" \
  "1 [tonvert: tonvert.log.txt holds a sequence or MIDI file; the log would replace it]" \
  "$? [$(cat stdout)$(cat stderr)]"
rm tonvert.log.txt
printf 'MThx' >text.log
run --log text.log a.rseq
expect "a log that is no MIDI file" 0 "$status"

# A log that cannot be written: said once on standard error, every file
# converted, exit 2; what reached the log is the start of the record.
fresh
mkdir full
if mount -t tmpfs -o size=16k tmpfs full 2>/dev/null; then
  mounted=$work/t/full
  files=()
  for i in $(seq 100); do
    cp song.rseq "s$i.rseq"
    files+=("s$i.rseq")
  done
  "$tonvert" --no-log "${files[@]}" >/dev/null
  "$tonvert" --log whole.log "${files[@]}" >/dev/null
  run --log full/log.txt "${files[@]}"
  expect "full log" "2 [tonvert: cannot write the log full/log.txt: No space left on device; the log is incomplete]" \
    "$status [$(cat stderr)]"
  expect "full log: the lines" 100 "$(grep -c 'Track 00 OK' stdout)"
  for i in 1 100; do cmp -s "s$i.mid" "$work/song.mid" || fail "full log: s$i.mid"; done
  size=$(wc -c <full/log.txt)
  ((size > 0)) || fail "full log: nothing written"
  head -c "$size" whole.log | cmp -s - full/log.txt || fail "full log: not the start of the record"
  umount full && mounted=''
else
  echo "skipped: a full log (cannot mount a tmpfs here)"
fi

# An output whose file system fills while a track of 800 KB is written as it
# ends: said after the track's line, exit 2, and only the old file is left.
fresh
mkdir full
if mount -t tmpfs -o size=256k tmpfs full 2>/dev/null; then
  mounted=$work/t/full
  cp "$work/mid.rseq" mid.rseq
  printf 'old' >full/mid.mid
  run -o full mid.rseq
  expect "full output" $'2 mid.rseq:\n  Track 00 OK\n  Cannot write output Midi file' \
    "$status $(cat stdout)"
  expect "full output: what is left" "mid.mid old" "$(ls -A full) $(cat full/mid.mid)"
  umount full && mounted=''
else
  echo "skipped: a full output (cannot mount a tmpfs here)"
fi

# A non-blocking pipe as standard output, small and read slowly: every byte
# arrives, the MIDI file of - and the lines of a batch.
fresh
cp "$work/mid.rseq" big.rseq
for i in $(seq 300); do cp song.rseq "s$i.rseq"; done
python3 - "$tonvert" <<'PY' || fail "non-blocking standard output"
import fcntl, os, subprocess, sys, time
def run(args, stdin):
    read, write = os.pipe()
    fcntl.fcntl(write, fcntl.F_SETPIPE_SZ, 4096)
    fcntl.fcntl(write, fcntl.F_SETFL, fcntl.fcntl(write, fcntl.F_GETFL) | os.O_NONBLOCK)
    child = subprocess.Popen([sys.argv[1]] + args, stdin=stdin, stdout=write,
                             stderr=subprocess.DEVNULL)
    os.close(write)
    got = bytearray()
    while True:
        chunk = os.read(read, 1 << 16)
        if not chunk:
            break
        got += chunk
        time.sleep(0.002)
    assert child.wait() == 0, child.returncode
    return bytes(got)
with open("big.rseq", "rb") as song:
    midi = run(["-"], song)
subprocess.run([sys.argv[1], "big.rseq"], check=True, stdout=subprocess.DEVNULL)
assert midi == open("big.mid", "rb").read(), "the MIDI file differs"
names = ["s%d.rseq" % i for i in range(1, 301)]
lines = run(names, subprocess.DEVNULL)
assert lines == b"".join(b"%s:\n  Track 00 OK\n" % n.encode() for n in names), "the lines differ"
PY

# A signal the caller ignores stays ignored (the others: cli_workflow_test.sh).
fresh
cp "$work/big.rseq" big.rseq
(
  trap '' USR1
  exec "$tonvert" big.rseq >/dev/null
) &
pid=$!
await_writing || fail "SIGUSR1 ignored: not seen writing"
kill -s USR1 "$pid"
wait "$pid"
expect "SIGUSR1 ignored" 0 "$?"
[[ -s big.mid ]] || fail "SIGUSR1 ignored: no big.mid"

# The errors of the command line go to standard error, standard output stays
# empty.
fresh
ln song.rseq hard.log
mkdir three && for name in a b c; do cp song.rseq "three/$name.rseq"; done
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$tonvert" $args >stdout 2>stderr </dev/null
  expect "error [$args]" "1 [] [tonvert: $message]" "$? [$(cat stdout)] [$(cat stderr)]"
done <<'CASES'
--output x.mid song.rseq song.rseq|--output takes one file
-o song.rseq song.rseq|song.rseq is not a folder
--loops 0 song.rseq|--loops takes a number from 1 to 100
song.rseq -|- must be the only file
--log - -|--log - and - both need standard error
--log-append - -|--log - and - both need standard error
--log hard.log song.rseq|the log would replace the input song.rseq
-r --output one.mid three|--output takes one file, and the run has 3
-r --output - three|--output takes one file, and the run has 3
CASES
[[ ! -e one.mid && ! -e three/a.mid ]] || fail "--output of a folder: an output was written"

# A file name that reads like a mistyped option: the hint after its lines on
# standard error; standard output, the log and the status as without it.
fresh
"$tonvert" --loop 2 song.rseq >both 2>&1
expect "hint" "2 --loop:
  Couldn't open file
tonvert: no file and no option --loop (options come before the first file; see tonvert --help)
2:
  Couldn't open file
$ok" "$? $(cat both)"
run --loop 2 song.rseq
expect "hint: standard output" $'--loop:\n  Couldn\'t open file\n2:\n  Couldn\'t open file\n'"$ok" "$(cat stdout)"
cp tonvert.log.txt hinted.log
run ./--loop 2 song.rseq
diff <(tail -n +2 hinted.log) <(tail -n +2 tonvert.log.txt) >/dev/null || fail "hint: the log differs"
cp song.rseq ./-x
run -- -x
expect "no hint for a file" "0 []" "$status [$(cat stderr)]"

# Standard output that is a device or a file takes the lines in blocks, not
# after every input: a write that fails still makes the exit status 2.
fresh
cp song.rseq other.rseq
"$tonvert" song.rseq other.rseq >/dev/full 2>stderr
expect "standard output full" "2 []" "$? [$(cat stderr)]"
cmp -s other.mid "$work/song.mid" || fail "standard output full: the outputs"

# A - input whose first 16 bytes are no RSEQ header is refused then, without
# reading the rest.
fresh
timeout 20 bash -c "yes 'not an RSEQ file' | '$tonvert' - >out.mid 2>stderr"
expect "endless bad input" $'2 -:\nInvalid RSEQ file (bad RSEQ chunk)' "$? $(cat stderr)"
printf 'RSEQ' | "$tonvert" - >out.mid 2>stderr
expect "short bad input" $'2 -:\nInvalid RSEQ file (bad RSEQ chunk)' "$? $(cat stderr)"
# shellcheck disable=SC2002 # through a pipe, not a file
cat song.rseq | "$tonvert" - >out.mid 2>/dev/null
cmp -s out.mid "$work/song.mid" || fail "- input: a good file through a pipe"

((failures == 0))
