#!/usr/bin/env bash
# Where outputs go when their names are not plain files: devices, FIFOs,
# links (the user's, another user's, dangling, chained, looping), a folder,
# standard output by name, links planted under -o, -o making its folder, and
# -r walking a tree. Every node is made by the test in its own folder.
# Usage: cli_outputs_test.sh <tonvert> <make_song>
set -uo pipefail
tonvert=$(realpath "$1")
make_song=$(realpath "$2")
support=$(realpath "$(dirname "$0")")/support
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() { # check <what> <command>...: fails <what> unless the command succeeds
  local what=$1
  shift
  "$@" || { echo "FAIL: $what"; failed=1; }
}
convert() { # convert <argument>...: the run's status, standard output and error
  timeout 20 "$tonvert" "$@" >out.txt 2>err.txt
  status=$?
}
no_temporaries() { [[ -z $(find "$work" -name '.tonvert-*') ]]; }

cd "$work" || exit 1
"$make_song" song.rseq 8 || exit 1
"$tonvert" --no-log song.rseq && mv song.mid expected.mid || exit 1
cannot_open=$'song.rseq:\n  Cannot open output Midi file'

# A device node is written through and stays a device.
if mknod sink c 1 3 2>/dev/null; then
  convert --no-log --output sink song.rseq
  check "device: status $status" [ "$status" = 0 ]
  check "device: still a device" [ -c sink ]
else
  echo "skipped: mknod is not permitted here"
fi

# A FIFO with a reader gets the file; one without fails at once.
mkfifo pipe
rm -f ready
timeout 60 python3 "$support/fifo_reader.py" pipe from-pipe ready &
for _ in $(seq 6000); do [[ -e ready ]] && break; sleep 0.01; done
convert --no-log --output pipe song.rseq
wait
check "FIFO: status $status" [ "$status" = 0 ]
check "FIFO: the reader got the file" cmp -s from-pipe expected.mid
check "FIFO: still a FIFO" [ -p pipe ]
convert --no-log --output pipe song.rseq
check "FIFO without a reader: status $status" [ "$status" = 2 ]
check "FIFO without a reader: lines" [ "$(cat out.txt)" = "$cannot_open" ]

# A link is followed to the file it names, which is replaced; the link stays.
mkdir other
echo old >other/target.mid
ln -s other/target.mid link.mid
ln -s link.mid chain.mid
ln -s other/new.mid dangling.mid
for name in link.mid chain.mid dangling.mid; do
  convert --no-log --output "$name" song.rseq
  check "$name: status $status" [ "$status" = 0 ]
  check "$name: still a link" [ -L "$name" ]
  check "$name: the file it names" cmp -s "$name" expected.mid
done
check "links: no temporary left" no_temporaries
ln -s loop-b.mid loop-a.mid
ln -s loop-a.mid loop-b.mid
convert --no-log --output loop-a.mid song.rseq
check "a loop of links: lines" [ "$(cat out.txt)" = "$cannot_open" ]

# Another user's link is neither followed nor replaced.
if [[ $(id -u) == 0 ]]; then
  echo keep >other/theirs.mid
  ln -s other/theirs.mid theirs.mid
  chown -h 12345:12345 theirs.mid
  convert --no-log --output theirs.mid song.rseq
  check "another user's link: lines" [ "$(cat out.txt)" = "$cannot_open" ]
  check "another user's link: kept" [ -L theirs.mid ]
  check "another user's link: its file kept" [ "$(cat other/theirs.mid)" = keep ]
else
  echo "skipped: giving a link to another user needs root"
fi

# A folder as the output fails before decoding.
mkdir folder.mid
convert --output folder.mid song.rseq
check "a folder: lines" [ "$(cat out.txt)" = "$cannot_open" ]
check "a folder: not decoded" bash -c '! grep -q "Begin decoding" tonvert.log.txt'

# Standard output by name: "-", or a private link to the descriptor.
ln -s /proc/self/fd/1 my-stdout
for name in - my-stdout; do
  timeout 20 "$tonvert" --no-log --output "$name" song.rseq >by-name.mid 2>err.txt
  check "--output $name: status $?" [ $? = 0 ]
  check "--output $name: the MIDI file" cmp -s by-name.mid expected.mid
  check "--output $name: lines on standard error" [ "$(cat err.txt)" = $'song.rseq:\n  Track 00 OK' ]
done
convert --no-log --output ./- song.rseq
check "--output ./-: a file named -" cmp -s ./- expected.mid

# Under -o nothing leads out of the folder; the folder is made as needed.
mkdir -p out outside sound
cp song.rseq sound/a.rseq
ln -s ../outside out/sound
convert --no-log -o out sound/a.rseq
check "-o with a planted link: lines" [ "$(cat out.txt)" = $'sound/a.rseq:\n  Cannot open output Midi file' ]
check "-o with a planted link: nothing outside" [ -z "$(ls outside)" ]
convert --no-log -o made/deeper/still sound/a.rseq
check "-o made: status $status" [ "$status" = 0 ]
check "-o made: the output" cmp -s made/deeper/still/sound/a.mid expected.mid

# -o takes any name of a folder, as the system resolves it.
mkdir -p names/sub names/dir
cp song.rseq names/
while IFS='|' read -r folder lands; do
  rm -f names/song.mid song.mid names/dir/song.mid
  (cd names && convert --no-log -o "$folder" song.rseq)
  check "-o $folder: status $status" [ "$status" = 0 ]
  check "-o $folder: in $lands" cmp -s "$lands/song.mid" expected.mid
done <<'CASES'
.|names
./|names
..|.
sub/..|names
dir/|names/dir
sub/../dir/.|names/dir
CASES
convert --no-log -o song.rseq/x song.rseq
check "-o under a file: status $status" [ "$status" = 1 ]
check "-o under a file: nothing converted" [ ! -e song.rseq/x ]

# A folder replaced between two outputs of one run is walked to anew: the
# output after it lands in the new folder, not in the old one. The log, a
# FIFO, holds the run once the first file's output is in place (its log
# lines fill the FIFO) while the folder is replaced.
"$make_song" noisy.rseq 8 300 || exit 1
mkdir -p swap/in && cp noisy.rseq swap/in/a.rseq && cp song.rseq swap/in/b.rseq && mkfifo swap/log
cd swap || exit 1
for case in -o beside; do
  if [[ $case == beside ]]; then
    options=() swap='mv in old && mkdir in && cp old/b.rseq in/' new=in/b.mid old=old/b.mid
  else
    options=(-o out) swap='mv out/in out/old && mkdir out/in' new=out/in/b.mid old=out/old/b.mid
  fi
  rm -f ready
  timeout 60 python3 "$support/fifo_reader.py" log log.txt ready bash -c "$swap" &
  for _ in $(seq 6000); do [[ -e ready ]] && break; sleep 0.01; done
  convert --log log "${options[@]}" in/a.rseq in/b.rseq
  wait
  check "folder replaced, $case: status $status" [ "$status" = 0 ]
  check "folder replaced, $case: the output in the new folder" cmp -s "$new" ../expected.mid
  check "folder replaced, $case: none in the old one" [ ! -e "$old" ]
  rm -rf out old in/*.mid
done
cd "$work" || exit 1

# -r: a tree, mixed-case names, spaces and newlines, a link to a folder not
# followed; under -o the folder named is kept, never flattened.
mkdir -p tree/bgm tree/Sfx elsewhere
for name in 'tree/A.RSEQ' 'tree/with space.rseq' $'tree/new\nline.rseq' tree/bgm/title.Rseq \
  tree/Sfx/hit.rseq elsewhere/linked.rseq; do
  cp song.rseq "$name"
done
echo text >tree/notes.txt
ln -s ../elsewhere tree/linked
convert --no-log -r tree
check "-r: status $status" [ "$status" = 0 ]
listed=$(grep -v '^  ' out.txt)
check "-r: order" [ "$listed" = "tree/A.RSEQ:"$'\n'"tree/new"$'\n'"line.rseq:"$'\n'"tree/with space.rseq:"$'\n'"tree/Sfx/hit.rseq:"$'\n'"tree/bgm/title.Rseq:" ]
check "-r: outputs beside the inputs" cmp -s "tree/with space.mid" expected.mid
check "-r: the linked folder not walked" [ ! -e elsewhere/linked.mid ]
convert --no-log -r -o tree-out "$work/tree" song.rseq
check "-r -o: status $status" [ "$status" = 0 ]
check "-r -o: kept below the folder" cmp -s tree-out/tree/bgm/title.mid expected.mid
check "-r -o: a named file beside it" cmp -s tree-out/song.mid expected.mid
convert --no-log tree
check "a folder without -r: status $status" [ "$status" = 2 ]
check "a folder without -r: lines" [ "$(cat out.txt)" = $'tree:\n  Couldn\'t open file' ]

# -r reaches files at any depth: a tree 4,500 bytes of path deep, below the
# system's limit for one path, is read and written through folder handles.
python3 - <<'PY' || exit 1
import os
folder = os.open(".", os.O_RDONLY)
for name in ["deep"] + ["d" + "x" * 13] * 300:
    os.mkdir(name, dir_fd=folder)
    inner = os.open(name, os.O_RDONLY, dir_fd=folder)
    os.close(folder)
    folder = inner
with open("song.rseq", "rb") as song:
    data = song.read()
out = os.open("song.rseq", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder)
os.write(out, data)
PY
convert --no-log -q -r deep
check "-r deep: status $status" [ "$status" = 0 ]
deep_output=$(find deep -name song.mid)
check "-r deep: the output beside its input" [ "${#deep_output}" -gt 4096 ]
check "-r deep: the output" cmp -s <(find deep -name song.mid -execdir cat {} \;) expected.mid

exit "$failed"
