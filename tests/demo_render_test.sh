#!/usr/bin/env bash
# The bundled example rendered to audio: converted plainly it lasts 16 bars
# at 112 quarter notes a minute (34.29 s), with --loops 2 --loop-markers 30
# bars (64.29 s), as mido reads the files and as fluidsynth renders them
# (which adds the last notes' release, a few seconds at most).
# Usage: demo_render_test.sh <tonvert> <demo.rseq>
# Exit status 77 (skipped) without fluidsynth, a General MIDI sound font or
# python3-mido (Debian: fluidsynth timgm6mb-soundfont python3-mido).
set -uo pipefail
tonvert=$(realpath "$1")
demo=$(realpath "$2")
python=/usr/bin/python3
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2

if ! command -v fluidsynth >/dev/null || [[ ! -r $soundfont ]] || ! "$python" -c 'import mido' 2>/dev/null; then
  echo "SKIP: needs fluidsynth, $soundfont and $python with mido"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
# render <name> <seconds> <tonvert options...>: converts, reads and renders.
render() {
  local name=$1 seconds=$2
  shift 2
  mkdir "$name" && cp "$demo" "$name/demo.rseq" || return 1
  (cd "$name" && "$tonvert" "$@" demo.rseq >stdout) || {
    echo "FAIL: tonvert $* demo.rseq exited $?"
    failures=$((failures + 1))
    return
  }
  # A wrong MIDI file could make it render without end: 70 s of audio take a
  # few seconds.
  timeout 120 fluidsynth -n -i -q -F "$name/demo.wav" -r 22050 "$soundfont" "$name/demo.mid" \
    >/dev/null 2>&1 || echo "fluidsynth exited $?"
  "$python" - "$name/demo.mid" "$name/demo.wav" "$seconds" "$name" <<'PY' || failures=$((failures + 1))
import sys
import wave

import mido

midi_path, wav_path, seconds, name = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
played = mido.MidiFile(midi_path).length
with wave.open(wav_path) as audio:
    rendered = audio.getnframes() / audio.getframerate()
print("%s: mido %.2f s, fluidsynth %.2f s" % (name, played, rendered))
if abs(played - seconds) > 0.01 or not seconds <= rendered <= seconds + 5:
    print("FAIL: %s should last %.2f s" % (name, seconds))
    sys.exit(1)
PY
}

render plain 34.29
render looped 64.29 --loops 2 --loop-markers
((failures == 0))
