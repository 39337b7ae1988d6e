"""The Python package tonvert against the program: the same MIDI file and
messages for the bundled demo under each option, any bytes-like input or a
path, mido reads the result, a buffer changed by another thread meanwhile,
saving, and wrong arguments raise clear errors.

Usage: python_test.py <tonvert program> <demo.rseq>, with the package on the
path. The tests of mido's reading skip where mido is not installed.
"""
from __future__ import annotations

import array
import inspect
import io
import json
import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
from typing import Any, Dict, List, Tuple, Type, Union

import tonvert

try:
    import mido  # type: ignore[import]
except ImportError:
    mido = None

PROGRAM, DEMO = sys.argv[1], sys.argv[2]


def run_program(data: bytes, options: Tuple[str, ...] = ()) -> Tuple[int, str, str, bytes]:
    """What the program writes and prints for `data` as demo.rseq."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "demo.rseq"), "wb") as out:
            out.write(data)
        run = subprocess.run([PROGRAM, *options, "demo.rseq"], cwd=folder, capture_output=True)
        midi_path = os.path.join(folder, "demo.mid")
        midi = b""
        if os.path.exists(midi_path):
            with open(midi_path, "rb") as converted:
                midi = converted.read()
        with open(os.path.join(folder, "tonvert.log.txt"), "rb") as log:
            return run.returncode, run.stdout.decode(), log.read().decode(), midi


class ConvertTest(unittest.TestCase):
    demo: bytes

    @classmethod
    def setUpClass(cls) -> None:
        with open(DEMO, "rb") as demo:
            cls.demo = demo.read()

    def test_same_as_the_program(self) -> None:
        cases: List[Tuple[Dict[str, Any], Tuple[str, ...]]] = [
            ({}, ()),
            ({"ignore_jumps": True}, ("-i",)),
            ({"extra_controllers": True}, ("-d",)),
            ({"ignore_jumps": True, "extra_controllers": True}, ("-i", "-d")),
            ({"loops": 3, "loop_markers": True}, ("--loops", "3", "--loop-markers")),
        ]
        for keywords, options in cases:
            with self.subTest(options=options):
                status, stdout, log, midi = run_program(self.demo, options)
                result = tonvert.convert(self.demo, "demo.rseq", **keywords)
                self.assertTrue(result.converted)
                self.assertEqual(result.complete, status == 0)
                self.assertEqual(result.midi, midi)
                self.assertEqual(result.output, stdout.removeprefix("demo.rseq:\n"))
                self.assertEqual(result.log, log.removeprefix("demo.rseq:\n"))

    def test_same_as_the_program_on_hostile_files(self) -> None:
        folder = os.path.join(os.path.dirname(DEMO), os.pardir, "fuzz", "regressions")
        names = sorted(n for n in os.listdir(folder) if not n.endswith(".md"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(file=name):
                with open(os.path.join(folder, name), "rb") as hostile:
                    data = hostile.read()
                status, stdout, log, midi = run_program(data)
                result = tonvert.convert(data, "demo.rseq")
                self.assertEqual(result.complete, status == 0)
                self.assertEqual(result.midi, midi)
                self.assertEqual(result.output, stdout.removeprefix("demo.rseq:\n"))
                self.assertEqual(result.log, log.removeprefix("demo.rseq:\n"))

    @unittest.skipIf(mido is None, "mido is not installed")
    def test_mido_reads_the_demo(self) -> None:
        result = tonvert.convert(self.demo)
        song = result.to_mido()
        self.assertIsInstance(song, mido.MidiFile)
        self.assertEqual(len(song.tracks), len(mido.MidiFile(file=io.BytesIO(result.midi)).tracks))
        self.assertEqual(song.type, 1)
        self.assertEqual(song.ticks_per_beat, 96)
        self.assertEqual(len(song.tracks), 5)  # tracks 0 to 3 and the drums
        self.assertGreater(sum(m.type == "note_on" for m in song), 0)
        self.assertGreater(song.length, 0)

    def test_any_bytes_like_input(self) -> None:
        expected = tonvert.convert(self.demo).midi
        spaced = bytearray(2 * len(self.demo))
        spaced[::2] = self.demo
        inputs: List[tonvert.Source] = [
            bytearray(self.demo), memoryview(self.demo), array.array("B", self.demo),
            memoryview(bytearray(self.demo)).toreadonly(),
            memoryview(spaced)[::2],  # not contiguous
        ]
        for data in inputs:
            with self.subTest(kind=type(data).__name__):
                self.assertEqual(tonvert.convert(data).midi, expected)

    def test_a_path(self) -> None:
        by_bytes = tonvert.convert(self.demo, DEMO)
        paths: List[Union[str, pathlib.Path]] = [DEMO, pathlib.Path(DEMO)]
        for path in paths:
            with self.subTest(kind=type(path).__name__):
                by_path = tonvert.convert(path)
                self.assertEqual(by_path.midi, by_bytes.midi)
                self.assertEqual(by_path.log, by_bytes.log)  # the name is the path
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(FileNotFoundError):
                tonvert.convert(os.path.join(folder, "missing.rseq"))

    def test_a_path_read_as_the_program_reads_it(self) -> None:
        # What the program refuses unread is refused, never read or waited
        # on: a folder, a FIFO without a writer, a device, a file of 4 GiB.
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "pipe.rseq")
            os.mkfifo(fifo)
            large = os.path.join(folder, "large.rseq")
            with open(large, "wb") as out:
                out.truncate(1 << 32)
            paths = [(folder, "not opened"), (fifo, "not opened"), (large, "too large")]
            device = os.path.join(folder, "zero.rseq")
            try:
                os.mknod(device, 0o600 | stat.S_IFCHR, os.makedev(1, 5))
                paths.append((device, "not opened"))
            except PermissionError:
                pass
            for path, status in paths:
                with self.subTest(status=status, path=os.path.basename(path)):
                    line = "  Couldn't open file\n" if status == "not opened" else \
                        "  File too large (4 GiB or more)\n"
                    result = tonvert.convert(path)
                    self.assertFalse(result.converted)
                    self.assertEqual(result.output, line)
                    self.assertEqual(tonvert.info(path)["status"], status)
                    self.assertEqual(tonvert.info(path), program_json([path])[0])
                    self.assertEqual(tonvert.listing(path), "; " + line.lstrip())
                    with self.assertRaises(ValueError):
                        result.save(os.path.join(folder, "out.mid"))
                    self.assertFalse(os.path.exists(os.path.join(folder, "out.mid")))
                    with self.assertRaises(ValueError):
                        tonvert.convert(path, loops=0)

    def test_a_buffer_changed_meanwhile(self) -> None:
        # Another thread swaps the bytes between two songs while convert()
        # runs: each result is one song's, never a mix.
        half = self.demo[: len(self.demo) // 2]  # cut short: another MIDI file
        expected = {tonvert.convert(self.demo).midi, tonvert.convert(half).midi}
        self.assertEqual(len(expected), 2)
        shared = bytearray(self.demo)
        done = threading.Event()

        def change() -> None:
            songs = (half, self.demo)
            turn = 0
            while not done.is_set():
                shared[:] = songs[turn]
                turn ^= 1

        changer = threading.Thread(target=change)
        changer.start()
        try:
            for _ in range(200):
                self.assertIn(tonvert.convert(shared).midi, expected)
        finally:
            done.set()
            changer.join()

    def test_save(self) -> None:
        result = tonvert.convert(self.demo)
        with tempfile.TemporaryDirectory() as folder:
            target = pathlib.Path(folder, "song.mid")
            target.write_bytes(b"old")
            result.save(target)
            self.assertEqual(target.read_bytes(), result.midi)
            self.assertEqual(os.listdir(folder), ["song.mid"])  # no temporary left
            with self.assertRaises(OSError):
                result.save(os.path.join(folder, "missing", "song.mid"))
            # As the program writes its outputs: a link stays, the file it
            # names is replaced; a folder is refused.
            link = pathlib.Path(folder, "link.mid")
            link.symlink_to("song.mid")
            target.write_bytes(b"old")
            result.save(link)
            self.assertTrue(link.is_symlink())
            self.assertEqual(target.read_bytes(), result.midi)
            with self.assertRaises(IsADirectoryError):
                result.save(folder)

    def test_signature(self) -> None:
        parameters = inspect.signature(tonvert.convert).parameters
        self.assertEqual(list(parameters), ["data", "name", "ignore_jumps", "extra_controllers",
                                            "loops", "loop_markers"])
        self.assertEqual(parameters["loops"].default, 1)

    def test_refused_input(self) -> None:
        result = tonvert.convert(b"not an RSEQ file", "x.rseq")
        self.assertFalse(result.converted)
        self.assertFalse(result.complete)
        self.assertEqual(result.midi, b"")
        self.assertEqual(result.output, "Invalid RSEQ file (bad RSEQ chunk)\n")
        # No MIDI file to save or read: nothing is written.
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(ValueError):
                result.save(os.path.join(folder, "x.mid"))
            self.assertEqual(os.listdir(folder), [])
        with self.assertRaises(ValueError):
            result.to_mido()

    def test_names_come_back_as_given(self) -> None:
        # "-" stands for the file by default; a name that is no UTF-8 on
        # disk (os.fsdecode gives surrogates) comes back unchanged.
        self.assertIn("  Writing to -.mid\n", tonvert.convert(self.demo).log)
        name = os.fsdecode(b"caf\xe9.rseq")
        written = "  Writing to " + os.fsdecode(b"caf\xe9.mid") + "\n"
        self.assertIn(written, tonvert.convert(self.demo, name).log)

    def test_wrong_arguments(self) -> None:
        cases: List[Tuple[Dict[str, Any], Type[Exception], str]] = [
            ({"data": None}, TypeError, "'data' must be a bytes-like object or a path, not 'NoneType'"),
            ({"data": 7}, TypeError, "'data' must be a bytes-like object or a path, not 'int'"),
            ({"name": b"x.rseq"}, TypeError, "'name' must be a str, not 'bytes'"),
            ({"ignore_jumps": 1}, TypeError, "'ignore_jumps' must be a bool, not 'int'"),
            ({"extra_controllers": None}, TypeError, "'extra_controllers' must be a bool"),
            ({"loop_markers": "yes"}, TypeError, "'loop_markers' must be a bool, not 'str'"),
            ({"loops": 2.0}, TypeError, "'loops' must be an int, not 'float'"),
            ({"loops": True}, TypeError, "'loops' must be an int, not 'bool'"),
            ({"loops": 0}, ValueError, "'loops' must be 1 to 100, not 0"),
            ({"loops": 101}, ValueError, "'loops' must be 1 to 100, not 101"),
            ({"loops": 2**70}, ValueError, "'loops' must be 1 to 100, not 1180591620717411303424"),
        ]
        for arguments, error, message in cases:
            with self.subTest(arguments=arguments):
                call: Dict[str, Any] = {"data": self.demo, **arguments}
                with self.assertRaises(error) as raised:
                    tonvert.convert(**call)
                self.assertIn(message, str(raised.exception))
        for loops in (1, 100):
            self.assertTrue(tonvert.convert(self.demo, loops=loops).complete)

    def test_version_is_the_programs(self) -> None:
        printed = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True).stdout
        self.assertEqual(printed, f"tonvert {tonvert.__version__}\n")



def program_json(paths: List[str], options: Tuple[str, ...] = ()) -> List[Any]:
    """The program's --json lines for `paths`, each parsed."""
    run = subprocess.run([PROGRAM, "--json", *options, *paths], capture_output=True, check=False)
    return [json.loads(line) for line in run.stdout.decode("ascii").splitlines()]


class InspectTest(unittest.TestCase):
    """tonvert.info() and tonvert.listing() against the program's --json and --list."""

    def test_info_is_the_programs_json(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.rseq")
            with open(bad, "wb") as out:
                out.write(b"not an RSEQ file")
            cases: List[Tuple[Tuple[str, ...], Dict[str, Any]]] = [
                ((), {}), (("--loops", "2"), {"loops": 2}), (("-i",), {"ignore_jumps": True})]
            for options, keywords in cases:
                with self.subTest(options=options):
                    demo, refused = program_json([DEMO, bad], options)
                    self.assertEqual(tonvert.info(DEMO, **keywords), demo)
                    self.assertEqual(tonvert.info(bad, **keywords), refused)
            self.assertEqual(tonvert.info(pathlib.Path(bad))["status"], "refused")
        with open(DEMO, "rb") as file:
            self.assertEqual(tonvert.info(bytearray(file.read()))["file"], "-")

    def test_listing_is_the_programs(self) -> None:
        run = subprocess.run([PROGRAM, "--list", DEMO], capture_output=True, text=True)
        self.assertEqual(run.stdout, f"; file {DEMO}\n" + tonvert.listing(DEMO))

    @unittest.skipIf(mido is None, "mido is not installed")
    def test_seconds_are_midos(self) -> None:
        facts = tonvert.info(DEMO)
        midi = mido.MidiFile(file=io.BytesIO(tonvert.convert(DEMO).midi))
        self.assertAlmostEqual(facts["seconds"], midi.length, places=6)
        # Each track's length and loop, by the merged tempo map as mido reads it.
        marked = mido.MidiFile(file=io.BytesIO(tonvert.convert(DEMO, loop_markers=True).midi))
        merged = mido.merge_tracks(marked.tracks)
        tempo, seconds, tick = 500000, 0.0, 0
        times: Dict[int, float] = {0: 0.0}
        for message in merged:
            seconds += mido.tick2second(message.time, marked.ticks_per_beat, tempo)
            tick += message.time
            times[tick] = seconds
            if message.type == "set_tempo":
                tempo = message.tempo
        for track, facts_track in zip(marked.tracks, facts["tracks"]):
            at = 0
            for message in track:
                at += message.time
                if message.type == "marker" and message.text in ("loopStart", "loopEnd"):
                    key = "start" if message.text == "loopStart" else "end"
                    self.assertEqual(facts_track["loop"][f"{key}_tick"], at)
                    self.assertAlmostEqual(facts_track["loop"][f"{key}_seconds"], times[at],
                                           places=6)
            self.assertAlmostEqual(facts_track["seconds"], times[at], places=6)

    @unittest.skipIf(mido is None, "mido is not installed")
    def test_seconds_are_midos_on_hostile_files(self) -> None:
        folder = os.path.join(os.path.dirname(DEMO), os.pardir, "fuzz", "regressions")
        for name in sorted(n for n in os.listdir(folder) if not n.endswith(".md")):
            with self.subTest(file=name):
                path = os.path.join(folder, name)
                facts = tonvert.info(path)
                result = tonvert.convert(path)
                self.assertEqual(facts["midi_bytes"], len(result.midi) if result.converted else None)
                if result.converted:
                    self.assertAlmostEqual(facts["seconds"], result.to_mido().length, places=6)


class MakeTest(unittest.TestCase):
    """assemble() and from_midi() give what --assemble and --from-midi write."""

    def test_listing_assembles_back(self) -> None:
        with open(DEMO, "rb") as demo:
            data = demo.read()
        self.assertEqual(tonvert.assemble(tonvert.listing(data)), data)
        self.assertEqual(tonvert.assemble(tonvert.listing(data).encode()), data)

    def test_assembly_errors_raise_with_their_diagnostics(self) -> None:
        with self.assertRaises(ValueError) as raised:
            tonvert.assemble("wait 1\nno_such_command\n", "song.txt")
        self.assertRegex(str(raised.exception), r"^song\.txt:2:1: error: ")
        with self.assertRaises(TypeError):
            tonvert.assemble(1)  # type: ignore[arg-type]

    def test_from_midi_as_the_program(self) -> None:
        midi = tonvert.convert(DEMO, loop_markers=True).midi
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "demo.mid")
            with open(path, "wb") as out:
                out.write(midi)
            run = subprocess.run([PROGRAM, "--no-log", "--from-midi", "demo.mid"], cwd=folder,
                                 capture_output=True)
            self.assertEqual(run.returncode, 0, run.stdout)
            with open(os.path.join(folder, "demo.rseq"), "rb") as made:
                expected = made.read()
            self.assertEqual(tonvert.from_midi(path), expected)
        self.assertEqual(tonvert.from_midi(midi), expected)
        self.assertEqual(tonvert.from_midi(bytearray(midi)), expected)
        # The sequence made converts as a whole.
        self.assertTrue(tonvert.convert(expected).complete)

    @unittest.skipIf(mido is None, "mido is not installed")
    def test_from_midi_takes_a_mido_file(self) -> None:
        midi = tonvert.convert(DEMO).midi
        self.assertEqual(tonvert.from_midi(mido.MidiFile(file=io.BytesIO(midi))),
                         tonvert.from_midi(midi))

    def test_refused_midi_raises_the_reason(self) -> None:
        with self.assertRaises(ValueError) as raised:
            tonvert.from_midi(b"RIFF not a MIDI file")
        self.assertEqual(str(raised.exception), "Invalid MIDI file (no MThd chunk at the start)")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
