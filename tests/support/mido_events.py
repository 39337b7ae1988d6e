"""Lists the events of MIDI files as Python's mido reads them.

Usage: python3 mido_events.py FILE...

For each file: "file PATH", then "header FORMAT TRACKS DIVISION", then for
each track "track N" and one line per event, "TICK KIND FIELDS" with the
absolute tick (see readers_test.cc for the kinds). A file mido refuses gives
"error MESSAGE" instead.
"""

import sys

import mido

CHANNEL_FIELDS = {
    "note_on": ("note", "velocity"),
    "note_off": ("note", "velocity"),
    "polytouch": ("note", "value"),
    "control_change": ("control", "value"),
    "program_change": ("program",),
    "aftertouch": ("value",),
}


def describe(message):
    if message.type == "pitchwheel":
        return "pitchwheel %d %d" % (message.channel, message.pitch + 8192)
    if message.type in CHANNEL_FIELDS:
        fields = [getattr(message, name) for name in CHANNEL_FIELDS[message.type]]
        return " ".join([message.type, str(message.channel)] + [str(f) for f in fields])
    if message.type == "sysex":
        return "sysex " + bytes(message.data).hex()
    if message.is_meta:
        # bytes() gives FF, the type, the length quantity, the data.
        encoded = message.bytes()
        at = 2
        while encoded[at] & 0x80:
            at += 1
        return "meta %02x %s" % (encoded[1], bytes(encoded[at + 1:]).hex())
    return "unknown " + message.type


def main(paths):
    out = sys.stdout
    for path in paths:
        out.write("file %s\n" % path)
        try:
            midi = mido.MidiFile(path)
        except Exception as error:  # mido raises many kinds; any refusal counts
            out.write("error %s\n" % str(error).replace("\n", " "))
            continue
        out.write("header %d %d %d\n" % (midi.type, len(midi.tracks), midi.ticks_per_beat))
        for number, track in enumerate(midi.tracks):
            out.write("track %d\n" % number)
            tick = 0
            for message in track:
                tick += message.time
                out.write("%d %s\n" % (tick, describe(message)))


if __name__ == "__main__":
    main(sys.argv[1:])
