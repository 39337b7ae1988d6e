"""The progress line, driven through a pseudo-terminal: drawn on standard
error when it is a terminal, erased before any other line reaches that
terminal and at the end, shown after about a second or at once with
--progress, never with -q (unless --progress), --no-progress, standard input
or a standard error that is no terminal.

Usage: progress_test.py <tonvert> <make_song>
"""
from __future__ import annotations

import os
import pty
import subprocess
import sys
import tempfile
import unittest
from typing import List, Optional

PROGRAM, MAKE_SONG = sys.argv[1], sys.argv[2]
LINE = b"tonvert: "


def run(args: List[str], folder: str, terminal_stdout: bool = True,
        terminal_stderr: bool = True, stdin: Optional[bytes] = None) -> bytes:
    """What the terminal got from a run of the program in `folder`."""
    master, slave = pty.openpty()
    stdout = slave if terminal_stdout else subprocess.DEVNULL
    stderr = slave if terminal_stderr else subprocess.PIPE
    process = subprocess.Popen([PROGRAM, *args], cwd=folder, stdout=stdout, stderr=stderr,
                               stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL)
    os.close(slave)
    if stdin is not None:
        assert process.stdin is not None
        process.stdin.write(stdin)
        process.stdin.close()
    got = b""
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        got += chunk
    os.close(master)
    if process.stderr is not None:
        got += process.stderr.read()
        process.stderr.close()
    process.wait(timeout=120)
    return got


def screen(got: bytes) -> List[bytes]:
    """The lines as the terminal shows them once the run is over."""
    return [line.rstrip(b"\r").split(b"\r")[-1].replace(b"\x1b[K", b"")
            for line in got.split(b"\n")]


class ProgressTest(unittest.TestCase):
    folder: tempfile.TemporaryDirectory[str]

    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = tempfile.TemporaryDirectory()
        path = cls.folder.name
        subprocess.run([MAKE_SONG, os.path.join(path, "big.rseq"), "3000000"], check=True)
        subprocess.run([MAKE_SONG, os.path.join(path, "small.rseq"), "8"], check=True)
        for i in range(30):
            os.link(os.path.join(path, "big.rseq"), os.path.join(path, f"big{i}.rseq"))

    @classmethod
    def tearDownClass(cls) -> None:
        cls.folder.cleanup()

    def check_erased(self, got: bytes) -> None:
        for line in screen(got):
            self.assertFalse(line.startswith(LINE), line)

    def test_drawn_at_once_and_erased_before_every_line(self) -> None:
        got = run(["--progress", "--no-log", "big.rseq", "big0.rseq", "small.rseq"],
                  self.folder.name)
        self.assertRegex(got, rb"tonvert: [0-3] of 3 files, [0-9.]+ MB, ")
        self.check_erased(got)
        # Every file's lines still reach the terminal whole.
        shown = [line for line in screen(got) if line.endswith(b".rseq:")]
        self.assertEqual(shown, [b"big.rseq:", b"big0.rseq:", b"small.rseq:"])

    def test_a_long_run_shows_it_after_about_a_second(self) -> None:
        names = [f"big{i}.rseq" for i in range(30)]
        got = run(["--no-log", *names], self.folder.name, terminal_stdout=False)
        self.assertIn(LINE, got)
        self.check_erased(got)
        self.assertNotIn(LINE, run(["--no-log", "-q", *names], self.folder.name,
                                   terminal_stdout=False))

    def test_never_shown(self) -> None:
        with open(os.path.join(self.folder.name, "small.rseq"), "rb") as small:
            song = small.read()
        cases = [
            (["--no-log", "small.rseq"], True, None),  # a short run
            (["--progress", "--no-progress", "--no-log", "big.rseq"], True, None),
            (["--progress", "--no-log", "big.rseq"], False, None),  # a pipe, no terminal
            (["--progress", "--no-log", "-"], True, song),  # standard input
        ]
        for args, terminal_stderr, stdin in cases:
            with self.subTest(args=args, terminal_stderr=terminal_stderr):
                got = run(args, self.folder.name, terminal_stdout=False,
                          terminal_stderr=terminal_stderr, stdin=stdin)
                self.assertNotIn(LINE, got)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
