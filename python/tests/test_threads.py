# SPDX-License-Identifier: MIT
"""Threads: many threads at once give the single-threaded bytes; threads= changes nothing in the output."""

import concurrent.futures
import io
import random

import pytest

import quorvin
from conftest import METHODS, SAMPLES


def _inputs():
    rng = random.Random(7)
    text = SAMPLES["text"]
    out = []
    for i in range(48):
        start = rng.randrange(len(text) - 60000)
        out.append(text[start:start + rng.randrange(1, 60000)] + bytes([i]) * rng.randrange(300))
    return out


def _work(method, data):
    packed = quorvin.compress(data, method)
    decompressor = quorvin.Decompressor(method)
    pieces = [decompressor.decompress(packed[i:i + 1009], 4000) for i in range(0, len(packed), 1009)]
    while not decompressor.eof and not decompressor.needs_input:
        pieces.append(decompressor.decompress(b"", 4000))
    pieces.append(decompressor.flush())
    return packed, quorvin.decompress(packed, method), b"".join(pieces)


def test_many_threads_give_the_single_threaded_results():
    jobs = [(method, data) for data in _inputs() for method in METHODS]
    expected = [_work(method, data) for method, data in jobs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        got = list(pool.map(lambda job: _work(*job), jobs))
    assert got == expected
    assert all(back == data and pieces == data for (_, data), (_, back, pieces) in zip(jobs, got))


def test_threads_share_one_compressor():
    # Calls on one object take turns. An LZARI compressor without a pledged
    # size gives everything at flush(), so the order the calls' outputs come
    # back in does not matter here: only that every input went in whole.
    compressor = quorvin.Compressor(quorvin.LZARI)
    chunk = SAMPLES["text"][:20000]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        parts = list(pool.map(lambda _: compressor.compress(chunk), range(32)))
    assert parts == [b""] * 32
    assert quorvin.decompress(compressor.flush(), quorvin.LZARI) == chunk * 32


@pytest.mark.parametrize("threads", [0, 2, 5])
def test_thread_count_does_not_change_the_output(method, threads):
    data = SAMPLES["text"] + SAMPLES["random"]
    expected = quorvin.compress(data, method)
    assert quorvin.compress(data, method, threads=threads) == expected
    compressor = quorvin.Compressor(method, len(data), threads=threads)
    assert compressor.compress(data[:100001]) + compressor.compress(data[100001:]) + compressor.flush() == expected
    buffer = io.BytesIO()
    with quorvin.open(buffer, "wb", method, threads=threads) as f:
        f.write(data)
    assert buffer.getvalue() == expected


@pytest.mark.parametrize("threads", [-1, 10**6])
def test_bad_thread_counts(threads):
    with pytest.raises(ValueError):
        quorvin.compress(b"x", threads=threads)
