#!/usr/bin/python3
"""embed.py IN.rseq OUT.mid: converts IN with the tonvert module, writes OUT
and prints what the tonvert program prints for IN, then what mido reads in
the result: each track's name, notes and length. As the program does, it
never writes over IN, and OUT is put in place only once it is written whole:
a temporary in OUT's folder, renamed onto it.

Needs the module on the path: the package python3-tonvert, or PYTHONPATH set
to the lib/python3/dist-packages folder of an install.
"""
import io
import os
import sys

import mido
import tonvert


def main():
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
    temporary = os.path.join(os.path.dirname(target), f".embed-{os.getpid()}.tmp")
    try:
        with open(temporary, "xb") as out:
            out.write(result.midi)
        os.replace(temporary, target)
    except OSError:
        if os.path.exists(temporary):
            os.unlink(temporary)
        print("  Cannot write output Midi file")
        return 2
    song = mido.MidiFile(file=io.BytesIO(result.midi))
    print(f"mido: type {song.type}, {song.ticks_per_beat} ticks per quarter note, "
          f"{song.length:.2f} s")
    for number, track in enumerate(song.tracks):
        notes = sum(message.type == "note_on" and message.velocity > 0 for message in track)
        print(f"mido: track {number} ({track.name or 'unnamed'}): {notes} notes")
    return 0 if result.complete else 2


if __name__ == "__main__":
    sys.exit(main())
