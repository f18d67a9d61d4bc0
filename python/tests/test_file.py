# SPDX-License-Identifier: MIT
"""quorvin.open() and QuorvinFile: the file-object protocol in binary and text mode, against bz2's."""

import bz2
import io
import pathlib

import pytest

import quorvin
from conftest import SAMPLES

DATA = SAMPLES["text"][:300000]


@pytest.fixture
def packed_file(method, tmp_path):
    path = tmp_path / "data.q"
    path.write_bytes(quorvin.compress(DATA, method))
    return path


# Each row reads the file in one way; a bz2 file of the same data gives the expected result.
READS = {
    "read_all": lambda f: f.read(),
    "read_none": lambda f: f.read(None),
    "read_odd_sizes": lambda f: [f.read(n) for n in (1, 0, 7, 4096, 65537, 3)] + [f.read()],
    "read1": lambda f: b"".join(iter(lambda: f.read1(1000), b"")),
    "readinto": lambda f: [(f.readinto(b := bytearray(5000)), bytes(b)) for _ in range(100)],
    "readline": lambda f: [f.readline(), f.readline(10), f.readline(0), f.readline()],
    "readlines": lambda f: f.readlines(),
    "iteration": lambda f: list(f),
    "seek_forward": lambda f: [f.seek(1000), f.read(10), f.seek(50000, io.SEEK_CUR), f.read(10), f.tell()],
    "seek_backward": lambda f: [f.read(70000), f.seek(5), f.read(10), f.seek(-3, io.SEEK_CUR), f.read(6)],
    "seek_end": lambda f: [f.seek(-10, io.SEEK_END), f.read(), f.tell(), f.seek(10**7), f.read()],
}


@pytest.mark.parametrize("how", READS)
def test_reading_as_bytesio_does(method, packed_file, how):
    with quorvin.open(packed_file, "rb", method) as f:
        got = READS[how](f)
    with bz2.open(io.BytesIO(bz2.compress(DATA)), "rb") as f:
        assert got == READS[how](f)


@pytest.mark.parametrize("how", READS)
@pytest.mark.parametrize("method", [quorvin.LZARI, quorvin.LZW], ids=["lzari", "lzw"])
def test_reading_concatenated_streams_as_bz2_does(method, how, tmp_path):
    # Three streams, the middle one empty, the last one across the first seek's target.
    path = tmp_path / "streams.q"
    path.write_bytes(b"".join(quorvin.compress(part, method) for part in (DATA[:60000], b"", DATA[60000:])))
    with quorvin.open(path, "rb", method) as f:
        got = READS[how](f)
    parts = (DATA[:60000], b"", DATA[60000:])
    with bz2.open(io.BytesIO(b"".join(bz2.compress(part) for part in parts)), "rb") as f:
        assert got == READS[how](f)


def test_peek_does_not_move(method, packed_file):
    with quorvin.open(packed_file, "rb", method) as f:
        assert DATA.startswith(f.peek()) and f.peek()
        assert f.read(5) == DATA[:5]
        assert f.tell() == 5


@pytest.mark.parametrize("size", [None, len(DATA)])
def test_writing_gives_the_one_shot_bytes(method, tmp_path, size):
    path = tmp_path / "out.q"
    with quorvin.open(path, "wb", method, size=size) as f:
        assert f.write(DATA[:1]) == 1
        assert f.write(memoryview(DATA)[1:1000]) == 999
        f.writelines([DATA[1000:5000], bytearray(DATA[5000:])])
        assert f.tell() == len(DATA)
    assert path.read_bytes() == quorvin.compress(DATA, method)


def test_text_mode_round_trip(method, tmp_path):
    path = tmp_path / "text.q"
    lines = ["first line\n", "zweite Zeile – ü\n", "\n", "last, without newline"]
    with quorvin.open(path, "wt", method, encoding="utf-8", newline="\r\n") as f:
        f.writelines(lines)
    assert quorvin.decompress(path.read_bytes(), method) == "".join(lines).replace("\n", "\r\n").encode()
    with quorvin.open(path, "rt", method, encoding="utf-8") as f:
        assert f.readlines() == lines
    with quorvin.open(path, "rt", method, encoding="ascii", errors="replace", newline="") as f:
        assert f.read().count("\r\n") == 3


def test_file_objects_and_path_types(method):
    buffer = io.BytesIO()
    with quorvin.open(buffer, "wb", method) as f:
        f.write(b"in a buffer")
    assert not buffer.closed  # a caller's file object stays open
    for source in (io.BytesIO(buffer.getvalue()), io.BufferedReader(io.BytesIO(buffer.getvalue()))):
        with quorvin.QuorvinFile(source, method=method) as f:
            assert f.read() == b"in a buffer"


def test_create_mode_and_names(tmp_path):
    path = tmp_path / "new.q"
    with quorvin.open(str(path), "xb") as f:
        assert f.name == str(path) and f.mode == "wb" and f.writable() and not f.readable()
    with pytest.raises(FileExistsError):
        quorvin.open(path, "x")
    with quorvin.open(bytes(path)) as f:
        assert f.read() == b"" and f.mode == "rb" and f.seekable()
    assert isinstance(quorvin.open(pathlib.Path(path), "rt", encoding="utf-8"), io.TextIOWrapper)


@pytest.mark.parametrize("mode, kwargs, error", [
    ("a", {}, ValueError),
    ("ab", {}, ValueError),
    ("rw", {}, ValueError),
    ("rbt", {}, ValueError),
    ("rb", {"encoding": "utf-8"}, ValueError),
    ("wb", {"newline": "\n"}, ValueError),
])
def test_bad_modes(tmp_path, mode, kwargs, error):
    with pytest.raises(error):
        quorvin.open(tmp_path / "f.q", mode, **kwargs)
    assert not (tmp_path / "f.q").exists()


def test_closed_and_wrong_direction(tmp_path):
    path = tmp_path / "f.q"
    f = quorvin.open(path, "wb")
    with pytest.raises(io.UnsupportedOperation):
        f.read()
    with pytest.raises(io.UnsupportedOperation):
        f.seek(0)
    f.close()
    f.close()  # closing twice is allowed
    assert f.closed
    with pytest.raises(ValueError):
        f.write(b"x")
    with quorvin.open(path) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")
    with pytest.raises(ValueError):
        f.read()
    with pytest.raises(ValueError):
        iter(f)


# Bytes after the streams, and a stream cut short: the reads before the failure and the failure's output
# give together what decompress() puts in its error's output; reads after it raise again with nothing.
SOURCE = bytes(range(256)) * 80 + b"x" * 52  # newlines for readline(), and refills of the read buffer
ENDS = [(method, end) for method in ("lzh", "lzari", "lzw")
        for end in ("ff_padding", "zero_padding", "garbage", "cut") if method != "lzh" or "padding" in end]
STEPS = {
    "read(1)": lambda f: f.read(1),
    "read(500)": lambda f: f.read(500),
    "read(4096)": lambda f: f.read(4096),
    "read(whole)": lambda f: f.read(len(SOURCE)),
    "read(more)": lambda f: f.read(len(SOURCE) + 1),
    "read()": lambda f: f.read(),
    "read1(500)": lambda f: f.read1(500),
    "readinto(500)": lambda f: bytes((b := bytearray(500))[:f.readinto(b)]),
    "readline()": lambda f: f.readline(),
    "readline(100)": lambda f: f.readline(100),
    "readlines()": lambda f: b"".join(f.readlines()),
    "iteration": next,
}


@pytest.mark.parametrize("how", STEPS)
@pytest.mark.parametrize("method, end", ENDS)
def test_reading_in_pieces_keeps_the_bytes_before_a_failure(method, end, how):
    packed = quorvin.compress(SOURCE, method)
    data = {"ff_padding": packed + b"\xff" * 16, "zero_padding": packed + bytes(9),
            "garbage": packed + b"garbage!", "cut": packed[:-5]}[end]
    with pytest.raises(quorvin.Error) as whole:
        quorvin.decompress(data, method)
    expected = whole.value
    step, got = STEPS[how], []
    with quorvin.open(io.BytesIO(data), "rb", method) as f:
        with pytest.raises(quorvin.Error) as raised:
            for _ in range(len(SOURCE) + 1):
                got.append(step(f))
        error = raised.value
        assert type(error) is type(expected)
        assert (b"".join(got) + error.output, getattr(error, "padding", None)) == \
            (expected.output, getattr(expected, "padding", None))
        with pytest.raises(type(expected)) as again:
            step(f)
        assert again.value.output == b""
