#!/usr/bin/env python3
"""embed.py IN.rseq OUT.mid: converts IN with the tonvert package, writes OUT
as the program writes its outputs and prints what the tonvert program prints
for IN, then what mido reads in the result: each track's name, notes and
length.

Needs the package: `python3 -m pip install .` from the source tree, the
Debian package python3-tonvert, or PYTHONPATH set to the folder an install
names; and mido (`pip install mido`, or Debian's python3-mido).
"""
import os
import sys

import tonvert


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit("usage: embed.py IN.rseq OUT.mid")
    source, target = sys.argv[1:]
    with open(source, "rb") as rseq:
        if os.path.exists(target) and os.path.samestat(os.fstat(rseq.fileno()), os.stat(target)):
            print(f"{source}:\n  Output would overwrite the input")
            return 2
        result = tonvert.convert(rseq.read(), source)
    print(f"{source}:\n{result.output}", end="")
    if not result.converted:
        return 2
    try:
        result.save(target)
    except OSError:
        print("  Cannot write output Midi file")
        return 2
    song = result.to_mido()
    print(f"mido: type {song.type}, {song.ticks_per_beat} ticks per quarter note, "
          f"{song.length:.2f} s")
    for number, track in enumerate(song.tracks):
        notes = sum(message.type == "note_on" and message.velocity > 0 for message in track)
        print(f"mido: track {number} ({track.name or 'unnamed'}): {notes} notes")
    return 0 if result.complete else 2


if __name__ == "__main__":
    sys.exit(main())
