#!/usr/bin/env bash
# The web page's sizes and conversion times (doc/web.md): examples/demo.rseq,
# a 1 MB and a 30 MB input converted in the page's worker in headless
# Chromium and by the native library. Needs web/build.sh and web/test.sh run
# first (the site, the native reference and the inputs' maker).
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
repo=$(dirname "$web")
for needed in "$web/dist/tonvert.wasm" "$repo/build/web-native/web_reference" "$repo/build/web-test/make_inputs"; do
  [[ -e $needed ]] || { echo "timings.sh: $needed is missing: run web/build.sh and web/test.sh" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$repo/build/web-test/make_inputs" "$scratch"
node "$web/bench/timings.mjs" "$web/dist" "$repo/build/web-native/web_reference" \
  "$repo/examples/demo.rseq" "$scratch/big-1mb.rseq" "$scratch/big-30mb.rseq"
