#!/usr/bin/python3
"""embed.py IN.rseq OUT.mid: converts IN with the tonvert module, writes OUT
and prints what the tonvert program prints for IN, then what mido reads in
the result: each track's name, notes and length.

Needs the module on the path: the package python3-tonvert, or PYTHONPATH set
to the lib/python3/dist-packages folder of an install.
"""
import io
import sys

import mido
import tonvert


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: embed.py IN.rseq OUT.mid")
    source, target = sys.argv[1:]
    with open(source, "rb") as rseq:
        result = tonvert.convert(rseq.read(), source)
    print(f"{source}:\n{result.output}", end="")
    if not result.converted:
        return 2
    with open(target, "wb") as out:
        out.write(result.midi)
    song = mido.MidiFile(file=io.BytesIO(result.midi))
    print(f"mido: type {song.type}, {song.ticks_per_beat} ticks per quarter note, "
          f"{song.length:.2f} s")
    for number, track in enumerate(song.tracks):
        notes = sum(message.type == "note_on" and message.velocity > 0 for message in track)
        print(f"mido: track {number} ({track.name or 'unnamed'}): {notes} notes")
    return 0 if result.complete else 2


if __name__ == "__main__":
    sys.exit(main())
