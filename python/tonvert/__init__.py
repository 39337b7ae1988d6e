"""RSEQ sequence files to format-1 Standard MIDI Files, in memory.

convert() takes the bytes of one RSEQ file, or a path to one, and returns the
Standard MIDI File the tonvert program would write for it, with what the
program prints and logs for that file.
"""
from __future__ import annotations

import io
import json
import os
from typing import TYPE_CHECKING, Any, Optional, Union

from . import _tonvert

if TYPE_CHECKING:
    import array
    import mmap

    # What convert() reads: a path, or the bytes themselves in any buffer.
    Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview,
                   "array.array[int]", mmap.mmap]

__version__: str = _tonvert.__version__
__all__ = ["Conversion", "convert", "info", "listing", "assemble", "from_midi", "__version__"]


class Conversion:
    """What convert() returns."""

    __slots__ = ("converted", "complete", "midi", "output", "log")

    def __init__(self, converted: bool, complete: bool, midi: bytes, output: str,
                 log: str) -> None:
        self.converted = converted  # a MIDI file was produced (False: refused, as the program would)
        self.complete = complete  # converted and no track cut short
        self.midi = midi  # the Standard MIDI File; empty when not converted
        self.output = output  # what the program prints for this file, after its "NAME:" line
        self.log = log  # what the program logs for this file, after its "NAME:" line

    def __repr__(self) -> str:
        return (f"<tonvert.Conversion converted={self.converted} complete={self.complete} "
                f"midi={len(self.midi)} bytes>")

    def _check_converted(self) -> None:
        if not self.converted:
            raise ValueError("no MIDI file: the input was not converted (" +
                             self.output.strip() + ")")

    def to_mido(self) -> Any:
        """The MIDI file as a mido.MidiFile (mido is imported only here).
        Raises ValueError when the input was not converted."""
        self._check_converted()
        try:
            import mido  # type: ignore[import]
        except ImportError as missing:
            raise ImportError("Conversion.to_mido() needs mido: pip install mido") from missing
        return mido.MidiFile(file=io.BytesIO(self.midi))

    def save(self, path: Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]) -> None:
        """Writes the MIDI file to `path` as the program writes its outputs: a
        new file beside the old one, renamed onto it once it is complete.
        Raises OSError when it cannot, and ValueError, writing nothing, when
        the input was not converted."""
        self._check_converted()
        _tonvert.save(os.fsencode(path), self.midi)


class _Refused:
    """A path the program refuses unread (a FIFO, a device, a folder, a file
    of 4 GiB or more): what it prints and logs for it, and its --json line."""

    __slots__ = ("output", "log", "json")

    def __init__(self, output: str, log: str, json_line: str) -> None:
        self.output = output
        self.log = log
        self.json = json_line


def _read(data: Source, name: Optional[str]) -> tuple[Union[bytes, _Refused], str]:
    """The input's bytes, or the program's refusal of the path, and the name
    that stands for it (`name`, else the path, else "-"). A path is read as
    the program reads its inputs; any buffer but bytes is copied while the
    caller holds the GIL, so that no other thread can change what the
    conversion reads."""
    if isinstance(data, (str, os.PathLike)):
        path = os.fspath(data)
        shown = os.fsdecode(path) if name is None else name
        got = _tonvert.read_input(os.fsencode(path), shown)
        if got[0] is None:
            return _Refused(got[1], got[2], got[3]), shown
        return got[0], shown
    shown = "-" if name is None else name
    if type(data) is bytes:
        return data, shown
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("convert() argument 'data' must be a bytes-like object or a path, not "
                        f"'{type(data).__name__}'") from None
    with view:
        return view.tobytes(), shown


def convert(data: Source, name: Optional[str] = None, *, ignore_jumps: bool = False,
            extra_controllers: bool = False, loops: int = 1,
            loop_markers: bool = False) -> Conversion:
    """Converts the RSEQ file `data` (a path, or its bytes in any bytes-like
    object) as the tonvert program does; `name` stands for the file in the
    messages (by default the path, or "-"). Raises ValueError when loops is
    outside 1..100, TypeError for an argument of the wrong type and OSError
    when a path cannot be read. The conversion runs with the GIL released;
    Ctrl-C takes effect when it returns."""
    rseq, name = _read(data, name)
    if isinstance(rseq, _Refused):
        _tonvert.check(name, ignore_jumps=ignore_jumps, extra_controllers=extra_controllers,
                       loops=loops, loop_markers=loop_markers)
        return Conversion(False, False, b"", rseq.output, rseq.log)
    return Conversion(*_tonvert.convert(rseq, name, ignore_jumps=ignore_jumps,
                                        extra_controllers=extra_controllers, loops=loops,
                                        loop_markers=loop_markers))


def info(data: Source, name: Optional[str] = None, *, ignore_jumps: bool = False,
         extra_controllers: bool = False, loops: int = 1,
         loop_markers: bool = False) -> dict[str, Any]:
    """What the RSEQ file `data` holds, as the dict that parsing the line of
    `tonvert --json` for it gives: its blocks, labels, tracks, length and
    loop, found by converting it with these options (nothing is written).
    Arguments and errors as for convert()."""
    rseq, name = _read(data, name)
    options = {"ignore_jumps": ignore_jumps, "extra_controllers": extra_controllers,
               "loops": loops, "loop_markers": loop_markers}
    if isinstance(rseq, _Refused):
        _tonvert.check(name, **options)
        line = rseq.json
    else:
        line = _tonvert.info(rseq, name, **options)
    facts: dict[str, Any] = json.loads(line)
    return facts


def listing(data: Source) -> str:
    """The command stream of the RSEQ file `data` as the text of
    `tonvert --list` after its "; file" line."""
    rseq, _ = _read(data, None)
    if isinstance(rseq, _Refused):
        return "; " + rseq.output.lstrip(" ")
    return _tonvert.listing(rseq)


def assemble(text: Union[str, bytes], name: str = "-") -> bytes:
    """The RSEQ file that `tonvert --assemble` makes of `text` (the text of
    a listing, or written by hand; a str is taken as UTF-8). Raises
    ValueError with the diagnostics, one "NAME:LINE:COLUMN: message" per
    line, when the text has errors; warnings alone do not stop it."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    elif not isinstance(text, bytes):
        raise TypeError("assemble() argument 'text' must be str or bytes, not "
                        f"'{type(text).__name__}'")
    rseq, diagnostics, errors = _tonvert.assemble(text, name)
    if errors:
        raise ValueError("\n".join(diagnostics))
    return rseq


def from_midi(data: Any, name: Optional[str] = None, *, loop_cc: bool = False) -> bytes:
    """The RSEQ sequence that `tonvert --from-midi` makes of the Standard
    MIDI File `data`: a path, its bytes in any bytes-like object, or a
    mido.MidiFile. `loop_cc` takes other players' loop controllers, as
    --loop-cc does. Raises ValueError with the reason when the file is
    refused, and OSError when a path cannot be read."""
    if hasattr(data, "save") and hasattr(data, "tracks"):  # a mido.MidiFile
        buffer = io.BytesIO()
        data.save(file=buffer)
        data = buffer.getvalue()
    midi, name = _read(data, name)
    if isinstance(midi, _Refused):
        raise ValueError(midi.output.strip())
    imported, rseq, output, _ = _tonvert.from_midi(midi, name, loop_cc)
    if not imported:
        raise ValueError(output.strip())
    return rseq
