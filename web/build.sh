#!/usr/bin/env bash
# Builds the web page into web/dist/: the core compiled to WebAssembly with
# Debian's emscripten (in build/web-wasm), the page's files, the npm
# packages it loads (installed here from package-lock.json), Debian's
# TimGM6mb bank and the service worker's list of the site's files.
#
# Needs: emscripten, ninja-build, nodejs with npm, timgm6mb-soundfont (Debian).
# Serve web/dist with any static server, e.g.
#   python3 -m http.server --bind 127.0.0.1 --directory web/dist
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$web")
wasm_build=$repo/build/web-wasm
dist=$web/dist
bank=/usr/share/sounds/sf2/TimGM6mb.sf2

die() {
  echo "build.sh: $*" >&2
  exit 1
}
command -v emcmake >/dev/null || die "emscripten is missing (apt-get install emscripten)"
command -v npm >/dev/null || die "npm is missing (apt-get install npm)"
[[ -r $bank ]] || die "$bank is missing (apt-get install timgm6mb-soundfont)"
# Debian's emcc loads its node modules from there, also under another node.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

mkdir -p "$repo/build"
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)

emcmake cmake -S "$web" -B "$wasm_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$repo/build/web-wasm.log" 2>&1 ||
  { cat "$repo/build/web-wasm.log"; die "the WebAssembly build does not configure"; }
cmake --build "$wasm_build" --target tonvert -j"$(nproc)"

rm -rf "$dist"
mkdir -p "$dist"
cp "$web"/site/*.{html,css,js} "$wasm_build"/tonvert.{js,wasm} "$dist/"
cp "$bank" "$dist/TimGM6mb.sf2"
cp /usr/share/doc/timgm6mb-soundfont/copyright "$dist/TimGM6mb.copyright.txt"
# vendor_file <package> <file in it>: the file and the package's licence.
vendor_file() {
  mkdir -p "$dist/vendor/$1"
  cp "$web/node_modules/$1/$2" "$dist/vendor/$1/"
  cp "$web/node_modules/$1/LICENSE" "$dist/vendor/$1/LICENSE"
}
vendor_file fflate esm/browser.js
vendor_file spessasynth_lib dist/index.js
vendor_file spessasynth_lib dist/spessasynth_processor.min.js
vendor_file spessasynth_core dist/index.js
vendor_file stb-vorbis dist/index.js

# The service worker stores every file but the bank at install; its cache
# is named after the site's contents.
mapfile -t files < <(cd "$dist" && find . -type f ! -name sw.js ! -name '*.sf2' -printf '%P\n' | LC_ALL=C sort)
hash=$(cd "$dist" && cat "${files[@]}" TimGM6mb.sf2 | sha256sum | cut -c1-16)
list=$(printf '"./%s", ' "${files[@]}")
sed -e "s|@SITE_HASH@|$hash|" -e "s|@SITE_FILES@|[\"./\", ${list%, }]|" "$web/site/sw.js" >"$dist/sw.js"
echo "web/dist: $(du -sh "$dist" | cut -f1), site $hash"
