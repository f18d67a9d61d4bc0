# SPDX-License-Identifier: MIT
"""Compression and expansion in the three Quorvin formats: LZH, LZARI and LZW.

The interface is that of the standard library's bz2 and lzma modules::

    import quorvin
    packed = quorvin.compress(data, method="lzw")
    assert quorvin.decompress(packed, method="lzw") == data
    with quorvin.open("notes.txt.qlza", "wt", encoding="utf-8") as f:
        f.write("text\\n")

- compress() and decompress() work on whole buffers;
- Compressor and Decompressor work on a stream piece by piece;
- open() gives a file object in binary or text mode.

The method is one of the constants LZH, LZARI (the default) and LZW, or its
name in any case. None of the formats starts with a signature: to expand,
the method must be known, or be "auto", which takes the method identify()
proves from the data itself (never a guess).

What an expansion can tell of damage depends on the method (Method.detects,
listed at the end): a stream cut short raises TruncatedError, a code the
compressor cannot write CorruptError, and damage the method cannot see
expands to wrong bytes. CorruptError, TruncatedError and TrailingDataError
(see below) derive from Error, itself an OSError, as bz2 and gzip raise
OSError for bad data; TruncatedError is also an EOFError, as bz2 files
raise when they stop short. Each carries the bytes expanded before the
failure as `output`.

Input may be any object with the buffer protocol (bytes, bytearray,
memoryview, array.array, a C-contiguous numpy array); it is read in place,
and results are bytes. The codecs run without the GIL, so threads that work
on different data use different cores.

An LZW or LZARI file may hold several whole streams one after another
(`cat a.qlzw b.qlzw`): decompress() and the file objects expand them all in
turn, as bz2, lzma and gzip do, and raise TrailingDataError, as
gzip.decompress does, for bytes after the last whole stream that are no
whole stream themselves; its `output` is the whole streams' expansion and
nothing past it. Flash dumps and device images often follow a stream with
padding, a run of one byte value (0xFF where flash was erased, or 0x00) to
the end: TrailingDataError then has `padding`, the run's length, and
`padding_byte` (0 and None for other trailing data). Zeros at the end are
padding even when they are 4, which alone would be an empty LZARI stream.
An LZH stream has no end, so it runs to the end of its input. A
Decompressor expands one stream and keeps what follows it in unused_data,
as bz2.BZ2Decompressor does; Decompressor(method, multistream=True) reads
whole streams one after another as decompress() does.
"""

import builtins as _builtins
import collections as _collections
import enum as _enum
import mmap as _mmap
import os as _os
import typing as _typing

from . import _quorvin
from ._quorvin import Compressor, CorruptError, Decompressor, Error, TrailingDataError, TruncatedError
from ._version import __version__

# libquorvin's table of methods: the one place that names them and says
# what each can do.
_TABLE = {row["method"]: row for row in _quorvin.methods()}


class _MethodFacts:
    """The facts of a method from the table, as properties of the Method constants."""

    @property
    def suffix(self):
        """The suffix of the method's files, as the quorvin command names them ('.qlzw')."""
        return _TABLE[self]["suffix"]

    @property
    def summary(self):
        """One line that describes the format."""
        return _TABLE[self]["summary"]

    @property
    def detects(self):
        """One line: what an expansion can tell of damage ('nothing' for LZH)."""
        return _TABLE[self]["detects_text"]

    @property
    def marks_end(self):
        """Whether a stream says where it ends, so that streams can follow one another in a file."""
        return bool(_TABLE[self]["detects"] & _quorvin.DETECTS_END)

    @property
    def max_input(self):
        """The largest input the method compresses, in bytes."""
        return _TABLE[self]["max_input"]

    @property
    def identified(self):
        """Whether identify() and scan() can name the method (not one whose streams any bytes are)."""
        return _TABLE[self]["identified"]

    @property
    def proves_end(self):
        """Whether a stream that marks no end is told from padding after it by proof (LZH)."""
        return _TABLE[self]["proves_end"]


Method = _enum.IntEnum("Method", [(row["name"].upper(), value) for value, row in _TABLE.items()],
                       module=__name__, type=_MethodFacts)
Method.__doc__ = """The methods of libquorvin's table; the values are those of its quorvin_method.

Each constant has the facts of the table: suffix, summary, detects,
marks_end, max_input, identified and proves_end.
"""
globals().update(Method.__members__)
_DEFAULT = Method(_quorvin.DEFAULT_METHOD)
# What a method argument takes: a Method, its value, or its name in any case.
MethodLike = _typing.Union[Method, int, str]
if __doc__ is not None:  # python -OO drops it
    __doc__ += "\nThe methods, and what their expansion detects:\n\n" + "".join(
        f"- {m.name}: {m.summary}; detects {m.detects}.\n" for m in Method)

__all__ = [
    *Method.__members__, "Method", "MethodLike",
    "compress", "decompress", "Compressor", "Decompressor",
    "open", "QuorvinFile", "identify", "Identification", "scan", "Hit",
    "Error", "CorruptError", "TruncatedError", "TrailingDataError",
]

for _cls in (Compressor, Decompressor):
    _cls.__module__ = __name__
del _cls


def compress(data, method=_DEFAULT, *, threads=1):
    """Compress data (any bytes-like object) with method and return bytes.

    The result is exactly what the method's file library writes for the same
    bytes. threads applies to LZH and LZARI: 1 (the default) codes on the
    calling thread, 0 takes one thread per core, and the output is the same
    for every count. An LZARI source of 4 GiB or more raises Error.
    """
    return _quorvin.compress(data, method, threads)


def decompress(data, method=_DEFAULT, *, max_length=-1):
    """Expand the streams of data (any bytes-like object) and return bytes.

    Every whole stream in data is expanded, one after another. Raises
    CorruptError or TruncatedError for a first stream that is damaged, as far
    as the method can tell (see the module's documentation), and
    TrailingDataError for bytes after the last whole stream that are no whole
    stream (with `padding` for a run of 0x00 or 0xFF bytes to the end, see
    the module's documentation). When max_length is not negative, an expansion longer than
    max_length bytes raises Error, so that untrusted data cannot take more
    memory than that. The exception's `output` holds what was expanded: the
    whole streams' bytes for TrailingDataError, the first max_length bytes
    for a limit. method may be "auto": the method identify() names, and
    Error when it names none.
    """
    if _is_auto(method):
        method = _empty_stream_method(data) or _identified(_quorvin.identify(data))
    return _quorvin.decompress(data, method, max_length)


class Identification(_collections.namedtuple("Identification", "method proof evidence")):
    """What identify(data, evidence=True) found, as the npm package's identify() gives it.

    method is the method's name or None; proof how much of the file the
    proof covers: "start" (its start re-encodes to itself), "stream-end"
    (an LZW or LZARI stream also ends at the file's end, or is followed
    only by padding) or "re-encoded" (all of the stream re-encodes to
    itself), None when method is; evidence the library's sentence, as
    "LZW stream ends with its end code and trailer at byte 25818 of 29914,
    then 4096 bytes of 0xFF, re-encodes to the same bytes".
    """

    __slots__ = ()


_PROOFS = {1: "start", 2: "stream-end", 3: "re-encoded"}


def identify(data, *, evidence=False):
    """The name of the method that wrote data, a whole file (any bytes-like object), or None.

    The formats carry no magic number: libquorvin names a method only on
    proof from the stream itself (the expansion re-encodes to the same
    bytes; an LZW or LZARI stream ends exactly at the end of data, or is
    followed only by padding, a run of 0x00 or 0xFF bytes), never on
    likelihood, so that a file one method wrote is never named as another.
    Anything else is None, and so are the empty file and the 4-byte streams
    of an empty source, which raw data holds as often. Files of a few bytes
    are named when they are exactly what a method writes: any two bytes
    01 XX are the LZH stream of the byte XX, and five bytes can be an LZW
    stream of one byte, so a short file's name is a proof of its bytes
    only, not of where they came from. With evidence=True the result is an
    Identification (method, proof, evidence) instead.
    """
    method, proof, text = _quorvin.identify(data)
    if evidence:
        return Identification(method, _PROOFS.get(proof), text)
    return method


class Hit:
    """A stream that scan() found inside an image.

    offset and end delimit its bytes in the image, method is its method's
    name, expanded_size the size of their expansion, weak whether the
    stream is below the sizes at which a chance match in other data is
    ruled out. end_min and end_max bound the ends at which the bytes are a
    whole stream: both equal end for LZW and LZARI, whose streams mark their
    end; an LZH stream's true end lies between them. later_start is set for
    an LZH stream whose first bytes continue 0xFF padding and that a start a
    few groups of literals later reads as well: those groups may be other
    data before the stream. end_rule says how end was chosen: "marked" (the
    format marks it: LZW and LZARI), and for LZH "next" (another stream
    follows at once), "padding" (the first valid end that 8 bytes of 0x00 or
    0xFF follow), "last" (the last valid end) or "image_end".
    """

    __slots__ = ("offset", "end", "method", "expanded_size", "weak", "end_min", "end_max", "later_start", "end_rule",
                 "_image")

    def __init__(self, image, offset, end, method, expanded_size, weak, end_min, end_max, later_start=False,
                 end_rule="marked"):
        self._image = image
        self.offset = offset
        self.end = end
        self.method = method
        self.expanded_size = expanded_size
        self.weak = weak
        self.end_min = end_min
        self.end_max = end_max
        self.later_start = later_start
        self.end_rule = end_rule

    def data(self):
        """The stream's bytes, as carved from the image."""
        return bytes(memoryview(self._image)[self.offset:self.end])

    def expand(self):
        """The stream's expansion."""
        return _quorvin.decompress(self.data(), self.method, -1)

    def __repr__(self):
        return (f"Hit(offset={self.offset}, end={self.end}, method={self.method!r}, "
                f"expanded_size={self.expanded_size}, weak={self.weak}, "
                f"end_min={self.end_min}, end_max={self.end_max}, end_rule={self.end_rule!r})")


def scan(data, methods=None, threads=0, weak=False):
    """Find every stream of the methods inside data, an image, at any offset.

    data is a bytes-like object or a path (str or os.PathLike; the file is
    mapped, not read into memory). Returns a list of Hit in offset order. A
    stream is reported only when its method's compressor writes exactly its
    bytes again for its expansion, so a method and start are never wrong.
    methods is None (all) or an iterable of methods; threads 0 (the
    default) scans on every core, with the same result as one; weak also
    returns streams too short to rule out chance. The GIL is released while
    the scan runs.
    """
    mask = 0
    if methods is not None:
        for m in methods:
            mask |= 1 << int(Method[m.upper()] if isinstance(m, str) else Method(m))
    if isinstance(data, (str, _os.PathLike)):
        with _builtins.open(data, "rb") as f:
            size = _os.fstat(f.fileno()).st_size
            image = _mmap.mmap(f.fileno(), 0, access=_mmap.ACCESS_READ) if size > 0 else b""
    else:
        image = data
    return [Hit(image, *found) for found in _quorvin.scan(image, mask, threads, weak)]


def _is_auto(method):
    return isinstance(method, str) and method.lower() == "auto"


def _empty_stream_method(data):
    """The method whose stream of an empty source data is, or None: identification names none of them (raw
    data holds them as often), but each expands to nothing, as the command takes them."""
    with memoryview(data) as view:
        if view.nbytes > 8:
            return None
        raw = view.tobytes()
    return next((m for m in Method if _quorvin.compress(b"", m) == raw), None)


def _identified(identification):
    """The method of an identification, or Error when it names none."""
    name, _, text = identification
    if name is None:
        error = Error(f"cannot tell the method of the data ({text})")
        error.output = b""
        raise error
    return Method[name.upper()]


from ._file import QuorvinFile, open  # noqa: E402  (uses the names above)

QuorvinFile.__module__ = open.__module__ = __name__
