#!/usr/bin/env bash
# Builds the Debian packages, unpacks them with dpkg-deb and checks what a
# packager and a user would: the control fields, the copyright and changelog
# of each, a gzipped manual page, the bash completion, stripped (and, outside
# the sanitizer build, hardened) binaries, a library without debug
# information, the library's files, and the unpacked program run on the
# bundled example.
# Usage: package_test.sh <cpack> <CPackConfig.cmake> <example .rseq> <version> <hardened: yes|no> <package>...
set -uo pipefail
cpack=$1
config=$2
example=$(realpath "$3")
version=$4-1
hardened=$5
shift 5
packages=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
die() {
  echo "FAIL: $*"
  exit 1
}

"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  die "cpack failed:"$'\n'"$(cat "$work/cpack.log")"
built=$(cd "$work/out" && ls -- *.deb | sort | tr '\n' ' ')
expected=$(for p in "${packages[@]}"; do echo "${p}_${version}_amd64.deb"; done | sort | tr '\n' ' ')
[[ $built == "$expected" ]] || die "packages built: $built; expected: $expected"

# check_elf <file>: stripped of symbols, debug information and compiler notes;
# hardened as Debian's.
check_elf() {
  local sections dynamic headers
  sections=$(readelf -S --wide "$1") || die "readelf failed on $1"
  grep -qE '\.symtab|\.debug_|\.comment' <<<"$sections" && die "$1 is not stripped"
  [[ $hardened == yes ]] || return 0
  dynamic=$(readelf -d "$1")
  headers=$(readelf -lW "$1")
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || die "$1 is not linked with -z now"
  grep -q GNU_RELRO <<<"$headers" || die "$1 has no RELRO segment"
  grep -q 'Elf file type is DYN' <<<"$headers" || die "$1 is not position independent"
  # Read whole: grep -q would end nm early, and pipefail would count it a failure.
  grep -q __stack_chk_fail <<<"$(nm -D "$1")" || die "$1 has no stack protector"
}

for package in "${packages[@]}"; do
  deb=$work/out/${package}_${version}_amd64.deb
  root=$work/$package
  dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x $package failed"
  [[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || die "$package: wrong version"
  [[ $(dpkg-deb --field "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    die "$package: maintainer without an e-mail address"
  doc=$root/usr/share/doc/$package
  head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    die "$package: no machine-readable copyright file"
  grep -q '^License: Expat$' "$doc/copyright" || die "$package: copyright names no licence"
  first=$(gzip -dc "$doc/changelog.Debian.gz" | head -n 1) || die "$package: no changelog.Debian.gz"
  [[ $first == "tonvert ($version) "* ]] || die "$package: changelog starts with: $first"
done

# The program: stripped, hardened, its manual page, bash completion and README,
# and it runs.
root=$work/tonvert
tonvert=$root/usr/bin/tonvert
[[ -x $tonvert ]] || die "/usr/bin/tonvert is missing or not executable"
check_elf "$tonvert"
[[ -s $root/usr/share/doc/tonvert/README.md ]] || die "missing from the package: README.md"
completion=$root/usr/share/bash-completion/completions/tonvert
[[ -s $completion ]] || die "missing from the package: the bash completion"
[[ $(bash -c 'source "$1" && complete -p tonvert' _ "$completion") == "complete -F _tonvert tonvert" ]] ||
  die "the bash completion does not register for tonvert"
man_page=$root/usr/share/man/man1/tonvert.1.gz
gzip -t "$man_page" || die "no gzipped manual page"
MANWIDTH=80 man --warnings -l "$man_page" >"$work/man.txt" 2>"$work/man.err" || die "man failed"
[[ -s $work/man.err ]] && die "man warns:"$'\n'"$(cat "$work/man.err")"
grep -q '^NAME' "$work/man.txt" || die "the manual page has no NAME section"

mkdir "$work/run" && cp "$example" "$work/run/demo.rseq" && cd "$work/run" || die "no example"
"$tonvert" demo.rseq >stdout
status=$?
((status == 0)) || die "exit status $status converting the example:"$'\n'"$(cat stdout)"
[[ $(head -n 1 stdout) == demo.rseq: ]] || die "standard output:"$'\n'"$(cat stdout)"
[[ -f demo.mid && $(head -c 4 demo.mid) == MThd ]] || die "demo.mid is missing or no MIDI file"
[[ -s tonvert.log.txt ]] || die "no log written"

# The library: header, archive, CMake package and pkg-config file naming /usr.
root=$work/libtonvert-dev
for file in usr/include/tonvert/tonvert.h usr/lib/libtonvert.a usr/lib/cmake/tonvert/tonvertConfig.cmake \
  usr/lib/cmake/tonvert/tonvertConfigVersion.cmake usr/lib/cmake/tonvert/tonvertTargets.cmake; do
  [[ -s $root/$file ]] || die "missing from libtonvert-dev: /$file"
done
pc=$(find "$root/usr/lib" -name tonvert.pc)
[[ $pc == */usr/lib/*-*/pkgconfig/tonvert.pc ]] || die "tonvert.pc not in the architecture's folder: $pc"
grep -qx 'prefix=/usr' "$pc" || die "tonvert.pc: $(head -n 1 "$pc")"
grep -qE '\.comment|\.debug_' <<<"$(objdump -h "$root/usr/lib/libtonvert.a")" &&
  die "libtonvert.a keeps .comment or debug information"

# The module, for the Python it was built for.
if [[ " ${packages[*]} " == *" python3-tonvert "* ]]; then
  root=$work/python3-tonvert
  modules=("$root"/usr/lib/python3/dist-packages/tonvert/_tonvert.cpython-*.so)
  [[ -f ${modules[0]} ]] || die "no module in /usr/lib/python3/dist-packages"
  check_elf "${modules[0]}"
  depends=$(dpkg-deb --field "$work/out/python3-tonvert_${version}_amd64.deb" Depends)
  [[ $depends =~ python3\ \(\>=\ 3\.[0-9]+~\),\ python3\ \(\<\<\ 3\.[0-9]+\) ]] ||
    die "python3-tonvert depends on: $depends"
fi
