# SPDX-License-Identifier: MIT
"""Damaged input: truncated and corrupt streams, the exception classes, what is kept of the output."""

import io
import os

import pytest

import quorvin
from conftest import SAMPLES

DATA = SAMPLES["text"][:20000]
ENDED = [quorvin.LZARI, quorvin.LZW]  # the methods whose streams mark their end


def test_exception_classes():
    assert issubclass(quorvin.Error, OSError)
    assert issubclass(quorvin.CorruptError, quorvin.Error)
    assert issubclass(quorvin.TruncatedError, quorvin.Error)
    # Code written for bz2 files, which raise EOFError when they stop short, keeps working.
    assert issubclass(quorvin.TruncatedError, EOFError)
    assert not issubclass(quorvin.CorruptError, EOFError)


@pytest.mark.parametrize("method", ENDED, ids=["lzari", "lzw"])
@pytest.mark.parametrize("keep", [0, 1, 3, 0.5, 0.95])
def test_truncated_stream(method, keep):
    packed = quorvin.compress(DATA, method)
    cut = packed[: int(len(packed) * keep) if isinstance(keep, float) else keep]
    with pytest.raises(quorvin.TruncatedError) as raised:
        quorvin.decompress(cut, method)
    assert str(raised.value)  # the library's message
    if keep == 0.5:
        # What the stream held is kept (LZARI goes on to its header's length
        # with what bits past the end make of it, as the file library does).
        assert len(os.path.commonprefix([raised.value.output, DATA])) > len(DATA) // 3

    decompressor = quorvin.Decompressor(method)
    kept = decompressor.decompress(cut)
    assert not decompressor.eof and decompressor.needs_input
    assert DATA.startswith(kept)
    with pytest.raises(quorvin.TruncatedError):
        decompressor.flush()


def test_truncated_lzh_is_what_it_holds():
    packed = quorvin.compress(DATA, quorvin.LZH)
    expanded = quorvin.decompress(packed[: len(packed) // 2], quorvin.LZH)
    assert DATA.startswith(expanded) and len(expanded) > 1000


def _bits(*fields):
    """Bytes from (value, width) fields written most significant bit first, zero-padded."""
    number, width = 0, 0
    for value, size in fields:
        number, width = number << size | value, width + size
    pad = -width % 8
    return (number << pad).to_bytes((width + pad) // 8, "big")


# LZW codes are 9 bits wide at first; after 'a' (97) the next code the
# compressor can write is at most 258, the one it is about to define.
CORRUPT_LZW = {
    "code_beyond_the_next": _bits((97, 9), (400, 9), (257, 9), (0, 27)),
    "all_ones": b"\xff" * 8,
}


@pytest.mark.parametrize("name", CORRUPT_LZW)
def test_corrupt_lzw(name):
    with pytest.raises(quorvin.CorruptError) as raised:
        quorvin.decompress(CORRUPT_LZW[name], quorvin.LZW)
    assert str(raised.value)
    decompressor = quorvin.Decompressor(quorvin.LZW)
    with pytest.raises(quorvin.CorruptError):
        decompressor.decompress(CORRUPT_LZW[name])
        decompressor.flush()  # the last bytes are looked at once the input is over
    # A failed stream stays failed.
    with pytest.raises(quorvin.CorruptError):
        decompressor.decompress(b"")


def test_corrupt_lzw_keeps_the_output_before_the_damage():
    packed = bytearray(quorvin.compress(DATA, quorvin.LZW))
    packed[len(packed) // 2:] = b"\xff" * (len(packed) - len(packed) // 2)
    with pytest.raises(quorvin.Error) as raised:
        quorvin.decompress(bytes(packed), quorvin.LZW)
    assert len(os.path.commonprefix([raised.value.output, DATA])) > len(DATA) // 3


def test_lzari_damage_expands_to_the_header_length():
    packed = bytearray(quorvin.compress(DATA, quorvin.LZARI))
    for i in range(8, len(packed) - 8, 97):
        packed[i] ^= 0x55
    decompressor = quorvin.Decompressor(quorvin.LZARI)
    expanded = decompressor.decompress(bytes(packed))
    if not decompressor.eof:
        expanded += decompressor.flush()
    assert len(expanded) == len(DATA)


@pytest.mark.parametrize("method, expected", [(quorvin.LZH, b""), (quorvin.LZARI, quorvin.TruncatedError),
                                              (quorvin.LZW, quorvin.TruncatedError)])
def test_empty_input(method, expected):
    if isinstance(expected, bytes):
        assert quorvin.decompress(b"", method) == expected
    else:
        with pytest.raises(expected):
            quorvin.decompress(b"", method)


@pytest.mark.parametrize("method", ENDED, ids=["lzari", "lzw"])
def test_truncated_file(method):
    packed = quorvin.compress(DATA, method)
    with quorvin.open(io.BytesIO(packed[:-5]), "rb", method) as f:
        head = f.read(100)
        assert head == DATA[:100]
        with pytest.raises(EOFError):  # TruncatedError, as bz2 files raise EOFError
            f.read()
