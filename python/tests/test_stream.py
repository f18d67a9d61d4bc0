# SPDX-License-Identifier: MIT
"""Compressor and Decompressor: any chunking gives the one-shot bytes; eof, needs_input, unused_data."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorvin
from conftest import METHODS, SAMPLES

methods = st.sampled_from(METHODS)
# Bytes with repeats in them, so that matches and strings occur, or arbitrary ones.
payloads = st.one_of(
    st.binary(max_size=3000),
    st.lists(st.sampled_from([b"a", b"ab", b"\x00" * 20, b"xyzzy", b"\xff"]), max_size=600).map(b"".join))
cuts = st.lists(st.integers(min_value=0, max_value=700), max_size=12)


def pieces(data, sizes):
    """data cut into pieces of the given sizes (empty ones too), the rest last."""
    out, pos = [], 0
    for size in sizes:
        out.append(data[pos:pos + size])
        pos += size
    out.append(data[pos:])
    return out


def expand_in_pieces(method, packed, sizes, max_length):
    """Feeds packed in pieces, asking for at most max_length bytes per call, as a file reader does."""
    decompressor = quorvin.Decompressor(method)
    out = []
    for piece in pieces(packed, sizes):
        if decompressor.eof:
            assert piece == b""
            continue
        out.append(decompressor.decompress(piece, max_length))
        assert max_length < 0 or len(out[-1]) <= max_length
        while not decompressor.eof and not decompressor.needs_input:
            out.append(decompressor.decompress(b"", max_length))
            assert max_length < 0 or len(out[-1]) <= max_length
    while not decompressor.eof:
        out.append(decompressor.flush(max_length))
        assert max_length < 0 or len(out[-1]) <= max_length
    return b"".join(out), decompressor


@settings(max_examples=150, deadline=None)
@given(method=methods, data=payloads, sizes=cuts, pledge=st.booleans())
def test_compressor_pieces_give_the_one_shot_bytes(method, data, sizes, pledge):
    compressor = quorvin.Compressor(method, len(data) if pledge else None)
    packed = b"".join(compressor.compress(piece) for piece in pieces(data, sizes)) + compressor.flush()
    assert packed == quorvin.compress(data, method)


@settings(max_examples=150, deadline=None)
@given(method=methods, data=payloads, sizes=cuts, max_length=st.sampled_from([-1, 1, 7, 100, 5000]))
def test_decompressor_pieces_give_the_data(method, data, sizes, max_length):
    packed = quorvin.compress(data, method)
    expanded, decompressor = expand_in_pieces(method, packed, sizes, max_length)
    assert expanded == data
    assert decompressor.unused_data == b""


@pytest.mark.parametrize("method", [quorvin.LZARI, quorvin.LZW], ids=["lzari", "lzw"])
@settings(max_examples=60, deadline=None)
@given(data=payloads, trailing=st.binary(min_size=1, max_size=200), sizes=cuts,
       max_length=st.sampled_from([-1, 3, 1000]))
def test_unused_data_is_exactly_what_follows_the_stream(method, data, trailing, sizes, max_length):
    packed = quorvin.compress(data, method)
    decompressor = quorvin.Decompressor(method)
    out, fed = [], b""
    for piece in pieces(packed + trailing, sizes):
        if decompressor.eof:
            break
        fed += piece
        out.append(decompressor.decompress(piece, max_length))
        while not decompressor.eof and not decompressor.needs_input:
            out.append(decompressor.decompress(b"", max_length))
    if not decompressor.eof:
        out.append(decompressor.flush())
    assert b"".join(out) == data
    assert decompressor.unused_data == fed[len(packed):]


def test_decompressor_state_across_calls(method):
    data = SAMPLES["text"][:50000]
    packed = quorvin.compress(data, method)
    decompressor = quorvin.Decompressor(method)
    assert (decompressor.eof, decompressor.needs_input, decompressor.unused_data) == (False, True, b"")

    head = decompressor.decompress(packed, 10)
    assert head == data[:10]
    assert decompressor.needs_input is False  # output is waiting without more input
    assert decompressor.decompress(b"", 0) == b""
    rest = decompressor.decompress(b"")
    assert decompressor.eof or decompressor.needs_input
    # The last bytes may be held back until the input is known to be over;
    # an LZH stream, with no end marker, ends only then.
    if not decompressor.eof:
        rest += decompressor.flush()
    assert head + rest == data
    assert decompressor.eof and not decompressor.needs_input
    assert decompressor.flush() == b""
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")


def test_flush_in_pieces_ends_the_input(method):
    data = SAMPLES["zeros"]
    decompressor = quorvin.Decompressor(method)
    head = decompressor.decompress(quorvin.compress(data, method), 0)
    assert decompressor.flush(100) == data[:100] and not decompressor.eof
    with pytest.raises(ValueError):
        decompressor.decompress(b"")
    assert head + data[:100] + decompressor.flush() == data and decompressor.eof


@pytest.mark.parametrize("method", [quorvin.LZARI, quorvin.LZW], ids=["lzari", "lzw"])
def test_a_whole_stream_reaches_its_end_without_flush(method):
    # What a bz2 user expects: all the output and eof once the stream is in.
    data = b"payload " * 100
    decompressor = quorvin.Decompressor(method)
    assert decompressor.decompress(quorvin.compress(data, method)) == data
    assert decompressor.eof


@pytest.mark.parametrize("trailing", [b"NEXT", bytes(range(64)) * 3])
def test_trailing_bytes_after_the_end(method, trailing):
    data = SAMPLES["text"][:3000]
    packed = quorvin.compress(data, method)
    decompressor = quorvin.Decompressor(method)
    out = decompressor.decompress(packed + trailing)
    if not method.marks_end:
        assert not decompressor.eof  # for LZH the extra bytes are more stream
        return
    # The decoder finds the end without being told that the input is over.
    assert decompressor.eof
    assert out == data
    assert decompressor.eof and decompressor.unused_data == trailing


def test_compressor_misuse(method):
    compressor = quorvin.Compressor(method)
    compressor.compress(b"abc")
    compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"abc")
    with pytest.raises(ValueError):
        compressor.flush()
    with pytest.raises(ValueError):
        quorvin.Compressor(method, -1)


@pytest.mark.parametrize("given_size", [9, 11])
def test_pledged_size_must_be_kept(method, given_size):
    compressor = quorvin.Compressor(method, 10)
    with pytest.raises(ValueError):
        compressor.compress(b"x" * given_size)
        compressor.flush()
