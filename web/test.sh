#!/usr/bin/env bash
# Tests the site built by web/build.sh: the WebAssembly build against the
# native library on the differential corpus (node), then the page in
# headless Chromium. The screenshot of the page after a batch is left in
# build/web-test/page.png.
#
# Environment:
#   TONVERT   the native program the downloads are compared with
#             (default: build/dev/tonvert, built here with the dev preset when missing)
#   CHROMIUM  the browser (default: Debian's /usr/bin/chromium)
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$web")
out=$repo/build/web-test
program=${TONVERT:-$repo/build/dev/tonvert}
cxx=$(command -v "${CXX:-g++}")

die() {
  echo "test.sh: $*" >&2
  exit 1
}
[[ -f $web/dist/tonvert.wasm ]] || die "no site in web/dist: run web/build.sh first"
[[ -x ${CHROMIUM:-/usr/bin/chromium} ]] || die "no browser at ${CHROMIUM:-/usr/bin/chromium} (apt-get install chromium)"
[[ -d $web/node_modules/playwright-core ]] || die "the npm packages are missing: run web/build.sh first"
(($(node -p 'process.versions.node.split(".")[0]') >= 20)) || die "playwright-core needs node 20 or later, not $(node --version)"
if [[ ! -x $program ]]; then
  [[ -z ${TONVERT:-} ]] || die "no program at $program"
  (cd "$repo" && cmake --preset dev >/dev/null && cmake --build --preset dev --target tonvert)
fi
mkdir -p "$out"

# The native side: the reference over the library, and the inputs' makers
# (make_corpus as tools/diffcheck.sh builds it), built side by side.
cmake -S "$web" -B "$repo/build/web-native" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$out/native-configure.log" 2>&1 ||
  { cat "$out/native-configure.log"; die "the native reference does not configure"; }
cmake --build "$repo/build/web-native" -j"$(nproc)" &
build_pid=$!
(cd "$repo" && "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -I tests tools/make_corpus.cc \
  tests/support/rseq_builder.cc -o "$out/make_corpus") &
corpus_pid=$!
(cd "$repo" && "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -I tests -I bench web/bench/make_inputs.cc \
  bench/workloads.cc tests/support/rseq_builder.cc -o "$out/make_inputs")
wait "$build_pid" || die "the native reference does not build"
wait "$corpus_pid" || die "make_corpus does not build"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$out/make_corpus" "$scratch/corpus" "$repo/fuzz/regressions" >/dev/null
"$out/make_inputs" "$scratch"

node "$web/test/corpus.test.mjs" "$web/dist/tonvert.js" "$repo/build/web-native/web_reference" "$scratch/corpus"
node "$web/test/browser.test.mjs" "$web/dist" "$program" "$scratch/corpus" "$scratch/big-30mb.rseq" "$out/page.png"
