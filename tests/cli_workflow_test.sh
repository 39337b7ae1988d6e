#!/usr/bin/env bash
# The command line as a user runs it, in temporary folders: the output folder
# and file, log control, quiet runs, no-clobber, "--", standard input and
# output, two outputs of a run on one path, the log as a file of its own, the
# per-file log limit, signals, a file-size limit, a closed standard output,
# concurrent runs and a folder renamed mid-run.
# Usage: cli_workflow_test.sh <tonvert> <make_song> <fuzz regressions folder>
set -uo pipefail
tonvert=$(realpath "$1")
make_song=$(realpath "$2")
regressions=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=support/cli_harness.sh
source "$(dirname "$0")/support/cli_harness.sh"

"$make_song" "$work/song.rseq" 8 || exit 1
"$make_song" "$work/big.rseq" 4000000 || exit 1
printf 'not an RSEQ file' >"$work/bad.rseq"
ok=$'song.rseq:\n  Track 00 OK\n'
fresh
run song.rseq
cp song.mid "$work/song.mid"
cp tonvert.log.txt "$work/song.log"

# -o: the input's folders kept under the output folder, made as needed; an
# absolute path or one with ".." keeps only its file name.
fresh
mkdir -p sound/bgm out
cp song.rseq sound/bgm/title.rseq
run -o out sound/bgm/title.rseq
expect "-o status" 0 "$status"
cmp -s out/sound/bgm/title.mid "$work/song.mid" || fail "-o: out/sound/bgm/title.mid"
grep -qx '  Writing to out/sound/bgm/title.mid' tonvert.log.txt || fail "-o: the log's Writing to"
run --output-dir=out/ "$PWD/sound/bgm/title.rseq" ../t/sound/bgm/title.rseq
expect "-o absolute status" 0 "$status"
cmp -s out/title.mid "$work/song.mid" || fail "-o absolute: out/title.mid"
grep -qx '  Writing to out/title.mid' tonvert.log.txt || fail "-o ..: the log's Writing to"
[[ -e sound/bgm/title.mid ]] && fail "-o: wrote beside the input"
for dir in song.rseq; do
  rm -f tonvert.log.txt
  run -o "$dir" song.rseq
  expect "-o $dir status" 1 "$status"
  expect "-o $dir stderr" "tonvert: $dir is not a folder" "$(cat stdout)$(cat stderr)"
  [[ -e tonvert.log.txt || -e song.mid ]] && fail "-o $dir: converted or logged"
done

# Under -o, the folder plus the path may pass the system's path limit: the
# output is reached from a handle on the folder.
fresh
long=$(printf 'f%.0s' $(seq 250))
deep="$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long"
mkdir -p "$deep"
input=$(printf 'i%.0s' $(seq 200))/$(printf 'j%.0s' $(seq 200))/song.rseq
mkdir -p "$(dirname "$input")"
cp song.rseq "$input"
run -o "$deep" "$input"
expect "-o past the path limit" 0 "$status"
(($(printf '%s/%s' "$deep" "$input" | wc -c) > 4096)) || fail "-o past the path limit: too short"
(cd "$deep" && cmp -s "${input%.rseq}.mid" "$work/song.mid") || fail "-o past the path limit: the output"

# --output: the one output named.
fresh
run --output my.mid song.rseq
expect "--output status" 0 "$status"
cmp -s my.mid "$work/song.mid" || fail "--output: my.mid"
grep -qx '  Writing to my.mid' tonvert.log.txt || fail "--output: the log's Writing to"
rm -f tonvert.log.txt
run --output my.mid song.rseq song.rseq
expect "--output two files" "1 tonvert: --output takes one file" "$status $(cat stdout)$(cat stderr)"
[[ -e tonvert.log.txt ]] && fail "--output two files: logged"

# --log, --log-append, --no-log.
fresh
run --log my.log song.rseq
cmp -s my.log "$work/song.log" || fail "--log: my.log differs from the usual log"
[[ -e tonvert.log.txt ]] && fail "--log: tonvert.log.txt written"
run --log missing/my.log song.rseq
expect "--log cannot create" "song.rseq:
  Cannot create missing/my.log, no log is written
  Track 00 OK" "$(cat stdout)"
run --log-append all.log song.rseq
run --log-append=all.log song.rseq
cat "$work/song.log" "$work/song.log" | cmp -s - all.log || fail "--log-append: two records"
rm -f tonvert.log.txt
run --no-log song.rseq
expect "--no-log" "0 $ok" "$status $(cat stdout)"$'\n'
[[ -e tonvert.log.txt ]] && fail "--no-log: wrote a log"

# -q: a clean file shows nothing; another shows its lines but Track OK.
fresh
cp "$work/bad.rseq" bad.rseq
run -q song.rseq bad.rseq song.rseq
expect "-q" $'bad.rseq:\nInvalid RSEQ file (bad RSEQ chunk)' "$(cat stdout)"
cp tonvert.log.txt quiet.log
run song.rseq bad.rseq song.rseq
cmp -s quiet.log tonvert.log.txt || fail "-q: the log differs"

# -n: an output that exists is kept, which is no failure.
fresh
printf 'old' >song.mid
run -n song.rseq
expect "-n" $'0 song.rseq:\n  Output exists, not replaced' "$status $(cat stdout)"
expect "-n: kept" old "$(cat song.mid)"
grep -qx '  Target exists, kept' tonvert.log.txt || fail "-n: the log"
grep -q 'Writing to' tonvert.log.txt && fail "-n: the log has Writing to"

# --: what follows is a file, even when it reads like an option.
fresh
cp song.rseq ./-q
run -- -q
expect "--" $'0 -q:\n  Track 00 OK' "$status $(cat stdout)"
cmp -s ./-q.mid "$work/song.mid" || fail "--: -q.mid"

# -: standard input to standard output, the lines on standard error; ./- is a
# file named "-".
fresh
cat song.rseq | "$tonvert" - 2>stderr | cat >piped.mid
cmp -s piped.mid "$work/song.mid" || fail "-: the MIDI file through pipes"
expect "-: standard error" $'-:\n  Track 00 OK' "$(cat stderr)"
grep -qx '  Writing to standard output' tonvert.log.txt || fail "-: the log's Writing to"
[[ $(head -n 1 tonvert.log.txt) == "-:" ]] || fail "-: the log's first line"
cp song.rseq ./-
run ./-
expect "./-" "0 ./-:" "$status $(head -n 1 stdout)"
[[ -e ./-.mid ]] || fail "./-: no ./-.mid"
python3 - "$tonvert" <<'PY' || fail "-: a terminal as standard output"
import os, pty, subprocess, sys
master, slave = pty.openpty()
song = open("song.rseq", "rb")
run = subprocess.run([sys.argv[1], "-"], stdin=song, stdout=slave, stderr=subprocess.PIPE)
assert run.returncode == 2, run.returncode
assert run.stderr == b"-:\n  Standard output is a terminal, no MIDI written\n", run.stderr
assert song.tell() == 0, "standard input was read"
PY

# Two outputs of one run on one path: the later is refused; the same input
# named twice converts twice.
fresh
cp song.rseq song.bin
run song.rseq song.bin
expect "one path" $'2 song.rseq:\n  Track 00 OK\nsong.bin:\n  Output would overwrite an output of this run' \
  "$status $(cat stdout)"
grep -qx '  Target written earlier in this run' tonvert.log.txt || fail "one path: the log"
run song.rseq song.rseq
expect "same input twice" "0 $ok$ok" "$status $(cat stdout)"$'\n'
mkdir a b out
cp song.rseq a/x.rseq
cp song.rseq b/x.rseq
run -o out "$PWD/a/x.rseq" "$PWD/b/x.rseq"
expect "-o one path" 2 "$status"
grep -q 'Output would overwrite an output of this run' stdout || fail "-o one path: the message"

# The log is a file of its own: never an input, and a FIFO is not waited on.
fresh
ln song.rseq tonvert.log.txt
run song.rseq
expect "log hard link" "1 tonvert: the log would replace the input song.rseq" "$status $(cat stdout)$(cat stderr)"
cmp -s song.rseq "$work/song.rseq" || fail "log hard link: the input changed"
rm tonvert.log.txt
ln -s song.rseq tonvert.log.txt
run song.rseq
expect "log symbolic link" 1 "$status"
cmp -s song.rseq "$work/song.rseq" || fail "log symbolic link: the input changed"
run --log song.rseq ./song.rseq
expect "--log input" "1 tonvert: the log would replace the input ./song.rseq" "$status $(cat stdout)$(cat stderr)"
rm tonvert.log.txt
printf 'keep' >elsewhere
ln -s elsewhere tonvert.log.txt
run song.rseq
[[ -L tonvert.log.txt ]] || fail "log link elsewhere: the link replaced"
cmp -s elsewhere "$work/song.log" || fail "log link elsewhere: the log"
rm tonvert.log.txt
mkfifo tonvert.log.txt
timeout 20 "$tonvert" song.rseq >stdout
expect "log FIFO" "0 song.rseq:
  Cannot create tonvert.log.txt, no log is written
  Track 00 OK" "$? $(cat stdout)"
rm tonvert.log.txt
mkdir tonvert.log.txt
run song.rseq
expect "log folder" "0 song.rseq:
  Cannot create tonvert.log.txt, no log is written
  Track 00 OK" "$status $(cat stdout)"

# The log limit is per file: the file after one that reached it is logged.
fresh
tail -c +2 "$regressions/warnings-past-the-log-cap" >cap.rseq
run cap.rseq song.rseq
grep -q 'Log limit reached' tonvert.log.txt || fail "log limit: not reached"
tail -c "$(wc -c <"$work/song.log")" tonvert.log.txt | cmp -s - "$work/song.log" ||
  fail "log limit: the next file's record is not whole"

# Signals: the temporary goes and the process dies of the signal; the
# target is left as it was.
for signal in INT TERM HUP QUIT XCPU USR1 ALRM RTMIN+3; do
  fresh
  cp "$work/big.rseq" big.rseq
  printf 'old' >big.mid
  env --default-signal "$tonvert" big.rseq >/dev/null &
  pid=$!
  await_writing || fail "SIG$signal: not seen writing"
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  expect "SIG$signal status" "$((128 + $(kill -l "$signal")))" "$status"
  expect "SIG$signal temporaries" 0 "$(temporaries)"
  expect "SIG$signal target" old "$(cat big.mid)"
done

# Killed outright, as the out-of-memory killer kills, also as a user other
# than root: the output had no name yet, so nothing is left behind.
as_other=()
if ((EUID == 0)) && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
for who in self other; do
  [[ $who == other && ${#as_other[@]} == 0 ]] && continue
  fresh
  cp "$work/big.rseq" big.rseq
  printf 'old' >big.mid
  chmod 711 "$work" && chmod 777 . && chmod 666 big.mid
  user=()
  [[ $who == other ]] && user=("${as_other[@]}")
  "${user[@]}" "$tonvert" --no-log big.rseq >/dev/null &
  pid=$!
  await_writing || fail "SIGKILL ($who): not seen writing"
  kill -s KILL "$pid"
  wait "$pid"
  expect "SIGKILL ($who) status" 137 "$?"
  expect "SIGKILL ($who) left" "big.mid big.rseq song.rseq" "$(echo $(ls -A))"
  expect "SIGKILL ($who) target" old "$(cat big.mid)"
done
chmod 700 "$work"

# A file-size limit is a failed write.
fresh
cp "$work/big.rseq" big.rseq
(
  ulimit -f 2048
  exec "$tonvert" big.rseq
) >stdout 2>stderr
expect "ulimit -f" $'2 big.rseq:\n  Track 00 OK\n  Cannot write output Midi file' "$? $(cat stdout)"
expect "ulimit -f temporaries" 0 "$(temporaries)"
[[ -e big.mid ]] && fail "ulimit -f: big.mid written"

# A standard output whose reader has gone: every file is converted, exit 2.
fresh
for i in 1 2 3 4; do cp song.rseq "s$i.rseq"; done
python3 - "$tonvert" s1.rseq s2.rseq s3.rseq s4.rseq <<'PY'
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
run = subprocess.run(sys.argv[1:], stdout=write)  # SIGPIPE as the default
sys.exit(0 if run.returncode == 2 else 1)
PY
expect "closed standard output status" 0 "$?"
for i in 1 2 3 4; do cmp -s "s$i.mid" "$work/song.mid" || fail "closed standard output: s$i.mid"; done

# Ten runs at once in one folder: each log whole, the last in place kept.
fresh
files=()
for i in $(seq 20); do
  cp song.rseq "s$i.rseq"
  files+=("s$i.rseq")
done
run "${files[@]}"
cp tonvert.log.txt lone.log
pids=()
for _ in $(seq 10); do
  "$tonvert" "${files[@]}" >/dev/null &
  pids+=($!)
done
wait "${pids[@]}"
cmp -s lone.log tonvert.log.txt || fail "ten runs at once: the log is not one run's whole record"
expect "ten runs at once: temporaries" 0 "$(temporaries)"

# A folder renamed while its file converts: the output lands in it and no
# temporary is left.
fresh
mkdir d
cp "$work/big.rseq" d/big.rseq
"$tonvert" d/big.rseq >/dev/null &
pid=$!
await_writing || fail "renamed folder: not seen writing"
mv d renamed
wait "$pid"
[[ -s renamed/big.mid ]] || fail "renamed folder: no output in it"
expect "renamed folder: temporaries" 0 "$(temporaries)"

((failures == 0))
