# SPDX-License-Identifier: MIT
"""Concatenated streams, trailing data and max_length: one verdict for the same bytes in every reader."""

import functools
import io
import os
import subprocess
import types

import pytest

import quorvin
from conftest import SAMPLES
from quorvin import batch

A = SAMPLES["text"][:30000]
B = SAMPLES["window_plus_one"]
Z = SAMPLES["text"][:300000] * 5  # long: a cut copy expands far before it fails
ENDED = [quorvin.LZARI, quorvin.LZW]  # the methods whose streams mark their end
ERRORS = {"ok": None, "truncated": quorvin.TruncatedError, "corrupt": quorvin.CorruptError,
          "trailing": quorvin.TrailingDataError}


def _flip(packed, at):
    damaged = bytearray(packed)
    damaged[at] ^= 0xFF
    return bytes(damaged)


# name: (the file made from the streams s of a method, the verdict, what
# the output is: all of it for "ok" and "trailing", a start of it for
# "truncated").
CASES = {
    "intact": (lambda s: s.a, "ok", A),
    "two_streams": (lambda s: s.a + s.b, "ok", A + B),
    "with_an_empty_stream": (lambda s: s.a + s.e + s.b, "ok", A + B),
    "cut": (lambda s: s.a[: len(s.a) // 2], "truncated", A),
    "garbage_after": (lambda s: s.a + b"!!", "trailing", A),
    "text_after": (lambda s: s.a + b"garbage after the streams", "trailing", A),
    "second_cut": (lambda s: s.a + s.b[: len(s.b) // 2], "trailing", A),
    "second_cut_after_an_empty_stream": (lambda s: s.a + s.e + s.b[:5], "trailing", A),
    # A later stream cut short is trailing data, however much it gave.
    "long_second_cut": (lambda s: s.a + s.z[:-8], "trailing", A),
}
# A header that announces 4 GiB, alone or after a stream, and a real stream
# cut to 5 bytes: the decoder stops where the bits run out.
LZARI_CASES = {
    "long_header_alone": (lambda s: b"\xff\xff\xff\xff", "truncated", b""),
    "long_header_after": (lambda s: s.a + b"\xff\xff\xff\xff\x00\x00", "trailing", A),
    "cut_to_5_bytes": (lambda s: s.a[:5], "truncated", A),
    # Zeros at the end are padding, even as many as an empty stream has.
    "an_empty_stream_last": (lambda s: s.a + s.e, "trailing", A),
}
LZW_CASES = {
    "flipped": (lambda s: _flip(s.a, 40), "corrupt", None),
    "ones_after": (lambda s: s.a + b"\xff" * 16, "trailing", A),
}


@functools.lru_cache(maxsize=None)
def _streams(method):
    return types.SimpleNamespace(**{name: quorvin.compress(data, method)
                                    for name, data in (("a", A), ("b", B), ("e", b""), ("z", Z))})


def _cases():
    for method in ENDED:
        table = CASES | (LZW_CASES if method == quorvin.LZW else {}) | (LZARI_CASES if method == quorvin.LZARI else {})
        for name, case in table.items():
            yield pytest.param(method, *case, id=f"{method.name.lower()}-{name}")


def _verdict(read):
    """The verdict of read() and its output: the value, or the exception's output."""
    try:
        return "ok", read()
    except quorvin.Error as error:
        verdicts = [name for name, kind in ERRORS.items() if kind is type(error)]
        return (verdicts or [type(error).__name__])[0], error.output


def _file_reads(data, method):
    """The file reader: read() of everything, and reads of 1000 bytes, each with what it gave."""
    with quorvin.open(io.BytesIO(data), "rb", method) as f:
        whole = _verdict(f.read)
    pieces = []

    def by_pieces():
        with quorvin.open(io.BytesIO(data), "rb", method) as f:
            while piece := f.read(1000):
                pieces.append(piece)
        return b"".join(pieces)

    verdict, _ = _verdict(by_pieces)
    return whole, (verdict, b"".join(pieces))


@pytest.mark.parametrize("method, make, verdict, expanded", _cases())
def test_every_reader_gives_the_verdict(method, make, verdict, expanded, tmp_path):
    data = make(_streams(method))
    got, output = _verdict(lambda: quorvin.decompress(data, method))
    assert got == verdict
    if verdict == "truncated":
        assert expanded.startswith(output)  # only what the bits there decide
    elif expanded is not None:
        assert output == expanded
    whole, pieces = _file_reads(data, method)
    assert whole == (got, output)
    # Read in pieces, the file gives the whole streams and no garbage.
    assert pieces[0] == got
    assert expanded is None or expanded.startswith(pieces[1]) and (verdict == "truncated" or pieces[1] == output)

    # The batch conversion fails the file with the same exception.
    (tmp_path / f"f{method.suffix}").write_bytes(data)
    error = batch.convert_file(tmp_path, tmp_path / "out", f"f{method.suffix}", method, expand=True)[3]
    assert (error or "ok").startswith(ERRORS[verdict].__name__ if ERRORS[verdict] else "ok")

    # A Decompressor stops at the end of the first stream, as bz2's does.
    decompressor = quorvin.Decompressor(method)
    if verdict in ("ok", "trailing"):
        assert decompressor.decompress(data) == A and decompressor.eof
        assert decompressor.unused_data == data[len(_streams(method).a):]


@pytest.mark.parametrize("method, make, verdict, expanded", _cases())
def test_the_command_gives_the_verdict(method, make, verdict, expanded, host_command, tmp_path):
    path = tmp_path / f"data{method.suffix}"
    path.write_bytes(make(_streams(method)))
    # The command's statuses: 0, 1 for an error, 2 for a warning.
    expected = {"ok": 0, "trailing": 2}.get(verdict, 1)
    tested = subprocess.run([host_command, "-t", "-m", method.name.lower(), path], capture_output=True)
    assert tested.returncode == expected, tested.stderr
    expanded_out = subprocess.run([host_command, "-d", "-c", "-m", method.name.lower(), path], capture_output=True)
    assert expanded_out.returncode == expected, expanded_out.stderr
    if verdict == "truncated":
        assert expanded.startswith(expanded_out.stdout)
    elif expanded is not None:
        assert expanded_out.stdout == expanded


def test_lzh_is_one_stream_to_the_end_of_its_input():
    a, b = quorvin.compress(A, "lzh"), quorvin.compress(B, "lzh")
    decompressor = quorvin.Decompressor("lzh")
    as_one = decompressor.decompress(a + b) + decompressor.flush()
    assert quorvin.decompress(a + b, "lzh") == as_one
    assert quorvin.open(io.BytesIO(a + b), "rb", "lzh").read() == as_one


@pytest.mark.parametrize("max_length, kept", [(len(A) + len(B), None), (len(A) + len(B) - 1, len(A) + len(B) - 1),
                                              (len(A), len(A)), (10, 10), (0, 0)])
def test_max_length(method, max_length, kept):
    data = quorvin.compress(A, method) + quorvin.compress(B, method)
    if not method.marks_end:
        data = quorvin.compress(A + B, method)
    if kept is None:
        assert quorvin.decompress(data, method, max_length=max_length) == A + B
        return
    with pytest.raises(quorvin.Error, match="max_length") as raised:
        quorvin.decompress(data, method, max_length=max_length)
    assert type(raised.value) is quorvin.Error
    assert raised.value.output == (A + B)[:kept]


def test_max_length_of_nothing(method):
    assert quorvin.decompress(quorvin.compress(b"", method), method, max_length=0) == b""


def _first_stream(data, method):
    decompressor = quorvin.Decompressor(method)
    decompressor.decompress(data)
    while not decompressor.eof:
        decompressor.flush()
    return b""


def test_the_library_table_of_cases(tmp_path):
    """The table of libquorvin's tests (make_stream_cases) gives the same verdicts here and in the command."""
    program = os.environ.get("QUORVIN_STREAM_CASES")
    if not program:
        pytest.skip("QUORVIN_STREAM_CASES does not name make_stream_cases")
    subprocess.run([program, tmp_path], check=True)
    host = os.environ.get("QUORVIN_HOST")
    differ = []
    for line in (tmp_path / "verdicts.txt").read_text().splitlines():
        name, method, verdict = line.split()
        data = (tmp_path / name).read_bytes()
        got = {
            "decompress": _verdict(lambda: quorvin.decompress(data, method))[0],
            "open().read()": _verdict(lambda: quorvin.open(io.BytesIO(data), "rb", method).read())[0],
            "read(1000)": _file_reads(data, method)[1][0],
        }
        error = batch.convert_file(tmp_path, tmp_path / "out", name, method, expand=True)[3]
        got["batch"] = next((v for v, kind in ERRORS.items() if kind and error and error.startswith(kind.__name__ + ":")),
                            "ok" if error is None else error)
        if verdict in ("truncated", "corrupt"):
            got["Decompressor"] = _verdict(lambda: _first_stream(data, method))[0]
        if host:
            status = subprocess.run([host, "-t", "-m", method, tmp_path / name], capture_output=True).returncode
            got["quorvin -t"] = {0: "ok", 2: "trailing"}.get(status, "truncated or corrupt")
        expected = {verdict} if verdict != "any" else {got["decompress"]}
        for interface, seen in got.items():
            matches = seen in expected or (interface == "quorvin -t" and seen == "truncated or corrupt"
                                           and expected <= {"truncated", "corrupt"})
            if not matches:
                differ.append(f"{name}: {interface} says {seen}, expected {verdict}")
    assert not differ, "\n".join(differ)


@pytest.mark.parametrize("method", ENDED, ids=["lzari", "lzw"])
def test_max_length_leaves_the_verdict_of_trailing_data(method):
    # The trailing bytes expand a little before they fail; that is no output beyond the limit.
    data = _streams(method).a + b"garbage after the streams"
    with pytest.raises(quorvin.TrailingDataError) as raised:
        quorvin.decompress(data, method, max_length=len(A))
    assert raised.value.output == A


@pytest.mark.parametrize("method", ENDED, ids=["lzari", "lzw"])
def test_padding_is_told_and_identified(method):
    stream = _streams(method).a
    for fill in (b"\x00", b"\xff"):
        data = stream + fill * 4096
        with pytest.raises(quorvin.TrailingDataError) as raised:
            quorvin.decompress(data, method)
        assert (raised.value.output, raised.value.padding, raised.value.padding_byte) == (A, 4096, fill[0])
        with pytest.raises(quorvin.TrailingDataError) as raised:
            quorvin.open(io.BytesIO(data), "rb", "auto").read()
        assert (raised.value.output, raised.value.padding) == (A, 4096)
        found = quorvin.identify(data, evidence=True)
        assert (found.method, found.proof) == (method.name.lower(), "re-encoded")
        assert f"then 4096 bytes of 0x{fill[0]:02X}" in found.evidence
    with pytest.raises(quorvin.TrailingDataError) as raised:
        quorvin.decompress(stream + b"\xff" * 10 + b"x", method)
    assert (raised.value.padding, raised.value.padding_byte) == (0, None)
