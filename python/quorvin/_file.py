# SPDX-License-Identifier: MIT
"""quorvin.open() and QuorvinFile: compressed files as binary and text file objects.

Shaped as bz2.open() and bz2.BZ2File: reading goes through an
io.BufferedReader over a raw reader that expands the stream piece by piece;
writing compresses each write() and ends the stream at close(). Reading
goes through all the whole streams of a file, one after another, as bz2 and
gzip files do.
"""

import builtins
import copy
import io
import os

from ._quorvin import Compressor, Decompressor, Error, Identifier, TrailingDataError, stream_end, trailing_data_message

_CHUNK_SIZE = 64 * 1024

_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 2


class _RawReader(io.RawIOBase):
    """A raw, readable stream whose subclass gives read(size)."""

    def readable(self):
        return True

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[: len(data)] = data
        return len(data)


class _StreamReader(_RawReader):
    """The expansion of the streams read from fp, as a raw, forward-reading stream.

    One decompressor reads the whole streams one after another, as
    libquorvin's decoders do: what follows the last whole stream and is
    none is a TrailingDataError (its `padding` tells a run of 0x00 or 0xFF
    bytes to the end of the file), and the output of each stream after the
    first is held back until that stream is whole, so that nothing past the
    whole streams is read. A failure is not raised here: read() ends there
    as at the end and leaves it in `failure`, for QuorvinFile to raise with
    the bytes of the read that reached it. Seeking forward reads and drops,
    stopping at such an end; seeking backward starts again from the
    beginning of fp, which must then be seekable.
    """

    def __init__(self, fp, method):
        self._fp = fp
        self._method = method
        self._start = fp.tell() if fp.seekable() else 0
        self._padding = None  # (length, byte) after a stream that marks no end
        if fp.seekable() and not _marks_end(method):
            # The end of such a stream that padding follows is proven on the whole file.
            data = fp.read()
            end = stream_end(data, method)
            if end < len(data):
                self._padding = (len(data) - end, data[-1])
            self._fp = io.BytesIO(data[:end])
            self._start = 0
        self._restart()

    def _restart(self):
        self._decompressor = Decompressor(self._method, multistream=True)
        self._error = None  # the decompressor's failure, reached once the output before it is read
        self.failure = None  # that failure, or trailing padding, once reached: read() gives b"" from then on
        self._input_over = False  # fp has ended: flush() gives the rest
        self._ready = b""  # output to hand out, from _ready_pos on
        self._ready_pos = 0
        self._eof = False
        self._pos = 0
        self._size = -1

    def seekable(self):
        return self._fp.seekable()

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if size == 0 or self._eof:
            return b""
        data = self._next(size)
        if not data:
            self._eof = True
            self._size = self._pos
            return b""
        self._pos += len(data)
        return data

    def _next(self, size):
        """Up to size bytes of expansion; b"" at the end of the last stream, or at a failure, which is then
        in self.failure for QuorvinFile to raise: raised here, it would lose what io.BufferedReader's read
        had gathered before it."""
        while self._ready_pos == len(self._ready):
            if self._error is not None:
                self.failure = self._error
                return b""
            if self._decompressor.eof:
                if self._padding is not None:
                    error = TrailingDataError(trailing_data_message)
                    error.output, (error.padding, error.padding_byte) = b"", self._padding
                    self.failure = error
                return b""
            self._step(size)
        end = self._ready_pos + size
        data = self._ready[self._ready_pos:end]
        self._ready_pos = min(end, len(self._ready))
        return data

    def _step(self, size):
        """One call of the decompressor; its failure is held until the output it carries is read."""
        try:
            data = self._call(size)
        except Error as error:
            self._error = error
            data, error.output = error.output, b""
        self._ready, self._ready_pos = data, 0

    def _call(self, size):
        decompressor = self._decompressor
        if self._input_over:
            return decompressor.flush(size)
        if decompressor.needs_input:
            raw = self._fp.read(_CHUNK_SIZE)
            if raw:
                return decompressor.decompress(raw, size)
            # The file is over: the streams must end here.
            self._input_over = True
            return decompressor.flush(size)
        return decompressor.decompress(b"", size)

    def readall(self):
        chunks = []
        while data := self.read(io.DEFAULT_BUFFER_SIZE * 8):
            chunks.append(data)
        return b"".join(chunks)

    def _rewind(self):
        self._fp.seek(self._start)
        self._restart()

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            pass
        elif whence == io.SEEK_CUR:
            offset = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE * 8):
                    pass
            offset = self._size + offset
        else:
            raise ValueError(f"invalid whence ({whence!r}, should be 0, 1 or 2)")
        if offset < self._pos:
            self._rewind()
        else:
            offset -= self._pos
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE * 8, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self):
        return self._pos


class _Prefixed(_RawReader):
    """The bytes of prefix, then those of the file object fp."""

    def __init__(self, prefix, fp):
        self._prefix = prefix
        self._fp = fp

    def read(self, size=-1):
        if not self._prefix:
            return self._fp.read(size)
        size = len(self._prefix) if size is None or size < 0 else size
        data, self._prefix = self._prefix[:size], self._prefix[size:]
        return data


def _marks_end(method):
    """Whether the method's streams say where they end (LZW, LZARI)."""
    from . import Method  # the package imports this module at its end

    if isinstance(method, str):
        method = Method[method.upper()]
    return Method(method).marks_end


def _identify(fp):
    """(identification, file object, small): what identification finds in fp's bytes from its position on, a
    file object that reads those bytes from the start, and those bytes when they are 8 or fewer (else None)."""
    if fp.seekable():
        start = fp.tell()
        size = fp.seek(0, io.SEEK_END) - start
        identifier = Identifier(size)
        fp.seek(start)
        small = fp.read(size) if size <= 8 else None
        fp.seek(start)
        while (piece := fp.read(_CHUNK_SIZE)) and not identifier.update(piece):
            pass
        fp.seek(start)
        return identifier.finish(), fp, small
    identifier = Identifier()
    pieces = []
    while piece := fp.read(_CHUNK_SIZE):
        pieces.append(piece)
        if identifier.update(piece):
            break
    data = b"".join(pieces)
    small = data if len(data) <= 8 and not fp.read(1) else None
    return identifier.finish(), _Prefixed(data, fp), small


class QuorvinFile(io.BufferedIOBase):
    """A file object that reads the compressed streams of a file or writes one.

    QuorvinFile(filename, mode="r", *, method=LZARI, threads=1, size=None)

    method "auto" reads with the method that identify() proves from the
    file's bytes (Error when it proves none); the file is read once more
    for that, or, when it cannot seek, kept in memory as far as
    identification reads it.

    filename is a path (str, bytes or os.PathLike) or a file object opened
    in binary mode, which is then neither opened nor closed here. mode is
    "r" or "rb" to read, "w"/"wb" to write (truncating) or "x"/"xb" to
    create a file that must not exist. Reading supports read(), read1(),
    readinto(), readline(), iteration and peek(); seek() moves forward by
    expanding, and backward by expanding again from the start. Writing
    takes bytes-like objects; threads and size are those of Compressor (an
    LZARI file written without size keeps all it is given until close()).

    Damage and trailing data raise Error (CorruptError, TruncatedError,
    TrailingDataError with its padding) from the read that would need bytes
    past the failure: read(n), readinto(b) and readline() that it leaves
    short, read() and readlines(), which read to the end, and so iteration
    too. Its `output` holds the bytes that read got, so that each byte the
    whole streams expand to is given once, returned or there: read() from
    the start raises with all of them, as decompress() does. read1() and
    peek(), which may return less, raise once they have nothing to return.
    Every later read raises again, with an empty `output`; seek() stops at
    the failure as at the end.
    """

    def __init__(self, filename, mode="r", *, method=None, threads=1, size=None):
        from . import _DEFAULT, _empty_stream_method, _identified, _is_auto  # the package imports this module last

        if method is None:
            method = _DEFAULT
        self._fp = None
        self._close_fp = False
        self._mode = _MODE_CLOSED
        auto = _is_auto(method)
        if mode in ("", "r", "rb"):
            mode, mode_code = "rb", _MODE_READ
        elif mode in ("w", "wb", "x", "xb"):
            if auto:
                raise ValueError("method 'auto' is for reading: a file is written with a method")
            mode, mode_code = mode.rstrip("b") + "b", _MODE_WRITE
            compressor = Compressor(method, size, threads=threads)
        elif mode in ("a", "ab"):
            raise ValueError("append mode is not supported")
        else:
            raise ValueError(f"invalid mode: {mode!r}")

        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode)
            self._close_fp = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes or os.PathLike object, or a file object")

        if mode_code == _MODE_READ:
            try:
                source = self._fp
                if auto:
                    identification, source, small = _identify(source)
                    empty = None if small is None or identification[0] else _empty_stream_method(small)
                    method = empty or _identified(identification)
                raw = _StreamReader(source, method)
            except BaseException:
                if self._close_fp:
                    self._fp.close()
                raise
            self._buffer = io.BufferedReader(raw)
        else:
            self._compressor = compressor
            self._pos = 0
        self._mode = mode_code

    # -- state ------------------------------------------------------------

    @property
    def closed(self):
        return self._mode == _MODE_CLOSED

    @property
    def mode(self):
        return "rb" if self._mode == _MODE_READ else "wb"

    @property
    def name(self):
        self._check_not_closed()
        return getattr(self._fp, "name", None)

    def fileno(self):
        self._check_not_closed()
        return self._fp.fileno()

    def readable(self):
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self):
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def seekable(self):
        return self.readable() and self._buffer.seekable()

    def _check_not_closed(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_read(self):
        if not self.readable():
            raise io.UnsupportedOperation("File not open for reading")

    def _check_can_write(self):
        if not self.writable():
            raise io.UnsupportedOperation("File not open for writing")

    def close(self):
        """Ends the stream when writing, and closes the file if it was opened here."""
        if self._mode == _MODE_CLOSED:
            return
        try:
            if self._mode == _MODE_READ:
                self._buffer.close()
            else:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._close_fp:
                    self._fp.close()
            finally:
                self._fp = None
                self._close_fp = False
                self._buffer = None
                self._mode = _MODE_CLOSED

    # -- reading ----------------------------------------------------------

    def _fail(self, output):
        """Raises the failure that reading reached, with output, the bytes of the read that reached it."""
        error = copy.copy(self._buffer.raw.failure)
        error.output = output
        raise error

    def _failed(self):
        return self._buffer.raw.failure is not None

    def peek(self, n=0):
        """Returns buffered expanded bytes (at least one unless at the end) without moving."""
        self._check_can_read()
        data = self._buffer.peek(n)
        if not data and self._failed():
            self._fail(b"")
        return data

    def read(self, size=-1):
        """Reads up to size expanded bytes, all of them to the end when size is negative."""
        self._check_can_read()
        data = self._buffer.read(size)
        if self._failed() and (size is None or size < 0 or len(data) < size):
            self._fail(data)
        return data

    def read1(self, size=-1):
        """Reads up to size bytes with at most one read of the underlying file."""
        self._check_can_read()
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        data = self._buffer.read1(size)
        if not data and size and self._failed():
            self._fail(b"")
        return data

    def readinto(self, b):
        self._check_can_read()
        count = self._buffer.readinto(b)
        if self._failed():
            with memoryview(b) as view, view.cast("B") as byte_view:
                if count < len(byte_view):
                    self._fail(bytes(byte_view[:count]))
        return count

    def readline(self, size=-1):
        self._check_can_read()
        line = self._buffer.readline(size)
        if self._failed() and not line.endswith(b"\n") and (size is None or size < 0 or len(line) < size):
            self._fail(line)
        return line

    def readlines(self, hint=-1):
        self._check_can_read()
        lines = self._buffer.readlines(hint)
        if self._failed() and (hint is None or hint <= 0 or sum(map(len, lines)) < hint):
            self._fail(b"".join(lines))
        return lines

    def seek(self, offset, whence=io.SEEK_SET):
        """Moves to an offset in the expanded data; see the class's documentation."""
        self._check_can_read()
        return self._buffer.seek(offset, whence)

    def tell(self):
        self._check_not_closed()
        if self._mode == _MODE_READ:
            return self._buffer.tell()
        return self._pos

    # -- writing ----------------------------------------------------------

    def write(self, data):
        """Compresses a bytes-like object into the file; returns its length in bytes."""
        self._check_can_write()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            with memoryview(data) as view:
                length = view.nbytes
        self._fp.write(self._compressor.compress(data))
        self._pos += length
        return length


def open(filename, mode="rb", method=None, *, threads=1, size=None, encoding=None, errors=None, newline=None):
    """Opens a compressed file in binary or text mode and returns a file object.

    filename is a path or a binary file object. mode is "r", "rb", "w", "wb",
    "x" or "xb" for binary (a QuorvinFile), or "rt", "wt" or "xt" for text,
    where an io.TextIOWrapper with encoding, errors and newline wraps it, as
    bz2.open() does. method defaults to LZARI; "auto" reads with the method
    identify() proves (see QuorvinFile). threads and size are those of
    Compressor.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")

    binary_file = QuorvinFile(filename, mode.replace("t", ""), method=method, threads=threads, size=size)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary_file, encoding, errors, newline)
    return binary_file
