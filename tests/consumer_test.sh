#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds examples/embed, a
# project of its own, against it twice: with find_package(tonvert CONFIG) and
# with `pkg-config --cflags --libs tonvert`. Both builds, and examples/embed.py
# through the installed Python module, must convert as the program does, byte
# for byte: the .mid file, standard output, the log and the exit status.
# Usage: consumer_test.sh <build dir> <source dir> <python3, or "" without the module>
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
python=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
die() {
  echo "FAIL: $*"
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  die "install failed:"$'\n'"$(cat "$work/install.log")"
for file in bin/tonvert include/tonvert/tonvert.h lib/libtonvert.a lib/cmake/tonvert/tonvertConfig.cmake \
  lib/cmake/tonvert/tonvertConfigVersion.cmake lib/pkgconfig/tonvert.pc share/man/man1/tonvert.1.gz \
  share/bash-completion/completions/tonvert share/doc/tonvert/README.md share/doc/tonvert/LICENSE; do
  [[ -s $prefix/$file ]] || die "not installed: $file"
done
grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/tonvert.pc" || die "tonvert.pc names another prefix"
[[ -e $prefix/share/doc/tonvert/copyright ]] && die "the packages' copyright file is in a plain install"

cmake -S "$source/examples/embed" -B "$work/embed" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/embed.log" 2>&1 && cmake --build "$work/embed" >>"$work/embed.log" 2>&1 ||
  die "the consumer does not build with find_package:"$'\n'"$(cat "$work/embed.log")"
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs tonvert) ||
  die "pkg-config knows no tonvert"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -o "$work/embed-pc" "$source/examples/embed/embed.cc" $flags 2>"$work/pc.log" ||
  die "the consumer does not build with pkg-config ($flags):"$'\n'"$(cat "$work/pc.log")"

# Inputs: the demo, the demo cut short, a file that is no RSEQ file.
mkdir "$work/inputs"
cp "$source/examples/demo.rseq" "$work/inputs/demo.rseq"
head -c 200 "$source/examples/demo.rseq" >"$work/inputs/cut.rseq"
printf 'not an RSEQ file' >"$work/inputs/text.rseq"

# run <folder> <input> <command>...: runs the command in a fresh folder
# holding the input as song.rseq; leaves stdout, stderr and status there.
run() {
  local folder=$1 input=$2
  shift 2
  mkdir "$folder" && cp "$work/inputs/$input" "$folder/song.rseq" || die "cannot set up $folder"
  (cd "$folder" && "$@" >stdout 2>stderr; echo $? >status)
}

for input in demo.rseq cut.rseq text.rseq; do
  program=$work/program-$input
  run "$program" "$input" "$prefix/bin/tonvert" song.rseq
  for consumer in embed/embed embed-pc; do
    here=$work/${consumer//\//-}-$input
    run "$here" "$input" "$work/$consumer" song.rseq song.mid
    for file in stdout status; do
      cmp -s "$program/$file" "$here/$file" || die "$consumer on $input: $file differs:"$'\n'"$(cat "$here/$file")"
    done
    cmp -s "$program/tonvert.log.txt" "$here/stderr" || die "$consumer on $input: the log differs"
    if [[ -e $program/song.mid ]]; then
      cmp -s "$program/song.mid" "$here/song.mid" || die "$consumer on $input: song.mid differs"
    else
      [[ ! -e $here/song.mid ]] || die "$consumer on $input: wrote song.mid"
    fi
  done
done

[[ -n $python ]] || exit 0
# The install chose the folder by the prefix's scheme: for a prefix of its
# own, Python's plain prefix scheme.
modules=$prefix/$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": "", "platbase": ""})[1:])')
grep -qF "The Python package tonvert is in $modules/tonvert" "$work/install.log" ||
  die "the install does not name the package's folder:"$'\n'"$(cat "$work/install.log")"
found=$(PYTHONPATH=$modules "$python" -c 'import tonvert; print(tonvert.__file__)') || die "no module"
[[ $found == "$modules"/tonvert/__init__.py ]] || die "python3 imports tonvert from $found"
here=$work/python
run "$here" demo.rseq env PYTHONPATH="$modules" "$python" "$source/examples/embed.py" song.rseq song.mid
program=$work/program-demo.rseq
[[ $(cat "$here/status") == 0 ]] || die "embed.py failed:"$'\n'"$(cat "$here/stderr")"
cmp -s "$program/song.mid" "$here/song.mid" || die "embed.py: song.mid differs"
lines=$(wc -l <"$program/stdout")
head -n "$lines" "$here/stdout" | cmp -s "$program/stdout" - || die "embed.py: standard output differs"
grep -q '^mido: type 1, 96 ticks per quarter note' "$here/stdout" ||
  die "mido did not read the result:"$'\n'"$(cat "$here/stdout")"
