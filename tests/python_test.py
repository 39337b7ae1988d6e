"""The Python module tonvert against the program: the same MIDI file and
messages for the bundled demo under each option, any bytes-like input, mido
reads the result, and wrong arguments raise clear errors.

Usage: python_test.py <tonvert program> <demo.rseq>, with the module on PYTHONPATH.
"""
import array
import io
import os
import subprocess
import sys
import tempfile
import unittest

import mido
import tonvert

PROGRAM, DEMO = sys.argv[1], sys.argv[2]


def run_program(data, options=()):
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
    @classmethod
    def setUpClass(cls):
        with open(DEMO, "rb") as demo:
            cls.demo = demo.read()

    def test_same_as_the_program(self):
        cases = [
            ({}, []),
            ({"ignore_jumps": True}, ["-i"]),
            ({"extra_controllers": True}, ["-d"]),
            ({"ignore_jumps": True, "extra_controllers": True}, ["-i", "-d"]),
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

    def test_mido_reads_the_demo(self):
        result = tonvert.convert(self.demo)
        song = mido.MidiFile(file=io.BytesIO(result.midi))
        self.assertEqual(song.type, 1)
        self.assertEqual(song.ticks_per_beat, 96)
        self.assertEqual(len(song.tracks), 5)  # tracks 0 to 3 and the drums
        self.assertGreater(sum(m.type == "note_on" for m in song), 0)
        self.assertGreater(song.length, 0)

    def test_any_bytes_like_input(self):
        expected = tonvert.convert(self.demo).midi
        for data in (bytearray(self.demo), memoryview(self.demo), array.array("B", self.demo)):
            with self.subTest(kind=type(data).__name__):
                self.assertEqual(tonvert.convert(data).midi, expected)

    def test_refused_input(self):
        result = tonvert.convert(b"not an RSEQ file", "x.rseq")
        self.assertFalse(result.converted)
        self.assertFalse(result.complete)
        self.assertEqual(result.midi, b"")
        self.assertEqual(result.output, "Invalid RSEQ file (bad RSEQ chunk)\n")

    def test_names_come_back_as_given(self):
        # "-" stands for the file by default; a name that is no UTF-8 on
        # disk (os.fsdecode gives surrogates) comes back unchanged.
        self.assertIn("  Writing to -.mid\n", tonvert.convert(self.demo).log)
        name = os.fsdecode(b"caf\xe9.rseq")
        written = "  Writing to " + os.fsdecode(b"caf\xe9.mid") + "\n"
        self.assertIn(written, tonvert.convert(self.demo, name).log)

    def test_wrong_arguments(self):
        cases = [
            ({"data": "text"}, TypeError, "'data' must be a bytes-like object, not 'str'"),
            ({"data": None}, TypeError, "'data' must be a bytes-like object, not 'NoneType'"),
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
                arguments = {"data": self.demo, **arguments}
                with self.assertRaises(error) as raised:
                    tonvert.convert(**arguments)
                self.assertIn(message, str(raised.exception))
        for loops in (1, 100):
            self.assertTrue(tonvert.convert(self.demo, loops=loops).complete)

    def test_version_is_the_programs(self):
        printed = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True).stdout
        self.assertEqual(printed, f"tonvert {tonvert.__version__}\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
