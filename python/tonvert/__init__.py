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
__all__ = ["Conversion", "convert", "info", "listing", "__version__"]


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

    def to_mido(self) -> Any:
        """The MIDI file as a mido.MidiFile (mido is imported only here)."""
        try:
            import mido  # type: ignore[import]
        except ImportError as missing:
            raise ImportError("Conversion.to_mido() needs mido: pip install mido") from missing
        return mido.MidiFile(file=io.BytesIO(self.midi))

    def save(self, path: Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]) -> None:
        """Writes the MIDI file to `path` as the program writes its outputs: a
        new file beside the old one, renamed onto it once it is complete.
        Raises OSError when it cannot."""
        _tonvert.save(os.fsencode(path), self.midi)


def _read(data: Source) -> tuple[bytes, Optional[str]]:
    """The input's bytes, and its path when it names a file. Any buffer but
    bytes is copied while the caller holds the GIL, so that no other thread
    can change what the conversion reads."""
    if isinstance(data, (str, os.PathLike)):
        path = os.fspath(data)
        with open(path, "rb") as file:
            return file.read(), os.fsdecode(path)
    if type(data) is bytes:
        return data, None
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("convert() argument 'data' must be a bytes-like object or a path, not "
                        f"'{type(data).__name__}'") from None
    with view:
        return view.tobytes(), None


def convert(data: Source, name: Optional[str] = None, *, ignore_jumps: bool = False,
            extra_controllers: bool = False, loops: int = 1,
            loop_markers: bool = False) -> Conversion:
    """Converts the RSEQ file `data` (a path, or its bytes in any bytes-like
    object) as the tonvert program does; `name` stands for the file in the
    messages (by default the path, or "-"). Raises ValueError when loops is
    outside 1..100, TypeError for an argument of the wrong type and OSError
    when a path cannot be read. The conversion runs with the GIL released;
    Ctrl-C takes effect when it returns."""
    rseq, path = _read(data)
    if name is None:
        name = "-" if path is None else path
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
    rseq, path = _read(data)
    if name is None:
        name = "-" if path is None else path
    line: str = _tonvert.info(rseq, name, ignore_jumps=ignore_jumps,
                              extra_controllers=extra_controllers, loops=loops,
                              loop_markers=loop_markers)
    facts: dict[str, Any] = json.loads(line)
    return facts


def listing(data: Source) -> str:
    """The command stream of the RSEQ file `data` as the text of
    `tonvert --list` after its "; file" line."""
    rseq, _ = _read(data)
    return _tonvert.listing(rseq)
