#!/usr/bin/env bash
# Builds the Debian package, unpacks it with dpkg-deb and runs the unpacked
# program on the bundled example, as a user who installed it would.
# Usage: package_test.sh <cpack> <CPackConfig.cmake> <example .rseq> <project version>
set -uo pipefail
cpack=$1
config=$2
example=$(realpath "$3")
version=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
die() {
  echo "FAIL: $*"
  exit 1
}

"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  die "cpack failed:"$'\n'"$(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || die "expected one package, found: ${debs[*]}"
deb=${debs[0]}
fields=$(dpkg-deb --field "$deb" Package Version)
[[ $fields == $'Package: tonvert\nVersion: '"$version" ]] || die "package fields: $fields"

root=$work/root
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"
for file in usr/bin/tonvert usr/share/man/man1/tonvert.1 usr/share/doc/tonvert/README.md \
  usr/share/doc/tonvert/LICENSE; do
  [[ -s $root/$file ]] || die "missing from the package: /$file"
done
tonvert=$root/usr/bin/tonvert
[[ -x $tonvert ]] || die "/usr/bin/tonvert is not executable"

# The manual page formats without a warning from man or groff.
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/tonvert.1" >"$work/man.txt" \
  2>"$work/man.err" || die "man failed"
[[ -s $work/man.err ]] && die "man warns:"$'\n'"$(cat "$work/man.err")"
grep -q '^NAME' "$work/man.txt" || die "the manual page has no NAME section"

mkdir "$work/run" && cp "$example" "$work/run/demo.rseq" && cd "$work/run" || die "no example"
"$tonvert" demo.rseq >stdout
status=$?
((status == 0)) || die "exit status $status converting the example:"$'\n'"$(cat stdout)"
[[ $(head -n 1 stdout) == demo.rseq: ]] || die "standard output:"$'\n'"$(cat stdout)"
[[ -f demo.mid && $(head -c 4 demo.mid) == MThd ]] || die "demo.mid is missing or no MIDI file"
[[ -s tonvert.log.txt ]] || die "no log written"
