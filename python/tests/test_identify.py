# SPDX-License-Identifier: MIT
"""identify() and method "auto": in decompress(), open() and python -m quorvin.batch --expand."""

import bz2
import gzip
import io
import lzma
import os
import subprocess
import sys

import pytest

import quorvin
from conftest import SAMPLES

TEXT = SAMPLES["text"][:50000]


class _Pipe(io.RawIOBase):
    """A file object that cannot seek."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        return self._data.readinto(b)


@pytest.mark.parametrize("name", ["window_plus_one", "zeros", "random", "text"])
def test_each_method_is_named(identified_method, name):
    method = identified_method
    assert quorvin.identify(quorvin.compress(SAMPLES[name], method)) == method.name.lower()


# Bytes that no method wrote: never named, at most unknown.
FOREIGN = {
    "short": b"abc",
    "text": TEXT,
    "random": SAMPLES["random"],
    "gzip": gzip.compress(TEXT),
    "bz2": bz2.compress(TEXT),
    "xz": lzma.compress(TEXT),
}


@pytest.mark.parametrize("name", FOREIGN)
def test_foreign_bytes_are_not_named(name):
    assert quorvin.identify(FOREIGN[name]) is None
    with pytest.raises(quorvin.Error, match="cannot tell the method"):
        quorvin.decompress(FOREIGN[name], "auto")
    with pytest.raises(quorvin.Error):
        quorvin.open(io.BytesIO(FOREIGN[name]), "rb", "auto")


def test_the_stream_of_an_empty_source_is_unknown_but_expands_with_auto(method):
    # Raw data holds the empty file and the 4-byte streams as often: no method is named, but each expands to nothing.
    empty = quorvin.compress(b"", method)
    assert quorvin.identify(empty) is None
    assert quorvin.decompress(empty, "auto") == b""
    assert quorvin.open(io.BytesIO(empty), "rb", "auto").read() == b""


@pytest.mark.parametrize("wrap", [io.BytesIO, lambda data: io.BufferedReader(_Pipe(data), 1000)],
                         ids=["seekable", "pipe"])
def test_auto_expands_with_the_method_of_the_bytes(identified_method, wrap):
    packed = quorvin.compress(TEXT, identified_method)
    assert quorvin.decompress(packed, "auto") == TEXT
    with quorvin.open(wrap(packed), "rb", method="auto") as f:
        assert f.read(10) == TEXT[:10] and f.read() == TEXT[10:]
    with quorvin.open(wrap(packed), "rt", method="AUTO", encoding="utf-8") as f:
        assert f.read() == TEXT.decode()


def test_auto_is_for_reading(tmp_path):
    with pytest.raises(ValueError):
        quorvin.open(tmp_path / "out", "wb", method="auto")
    assert not (tmp_path / "out").exists()
    with pytest.raises(ValueError):
        quorvin.compress(b"data", "auto")


def _run(*args):
    return subprocess.run([sys.executable, "-m", "quorvin.batch", *map(str, args)], capture_output=True, text=True)


def test_batch_expands_each_file_with_its_method(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    files = {
        "a.qlzw": quorvin.compress(TEXT, "lzw"),
        "device_blob": quorvin.compress(SAMPLES["window_plus_one"], "lzari"),  # no suffix: its bytes tell
        "b.qlza": quorvin.compress(b"", "lzari"),
        "raw_notes": b"plain text that no method wrote\n" * 10,  # fails: no method
        "data": quorvin.compress(b"one", "lzh"),  # data and data.qlzw would both go to data
        "data.qlzw": quorvin.compress(b"two", "lzw"),
        "wrong.qlzh": quorvin.compress(TEXT, "lzw"),  # its bytes prove another method
    }
    for name, data in files.items():
        (src / name).write_bytes(data)
    done = _run(src, tmp_path / "out", "--method", "auto", "--expand")
    assert done.returncode == 1
    assert sorted(os.listdir(tmp_path / "out")) == ["a", "b", "device_blob"]
    assert (tmp_path / "out" / "a").read_bytes() == TEXT
    assert (tmp_path / "out" / "device_blob").read_bytes() == SAMPLES["window_plus_one"]
    assert (tmp_path / "out" / "b").read_bytes() == b""
    errors = {line.split(":")[1].strip() for line in done.stderr.splitlines()}
    assert errors == {"raw_notes", "data", "data.qlzw", "wrong.qlzh"}
    assert "wrong.qlzh: ValueError: written by lzw, not lzh" in done.stderr

    # --force expands it with the method its name says, as the command's -f does.
    done = _run(src, tmp_path / "forced", "--method", "auto", "--expand", "--force")
    assert (tmp_path / "forced" / "wrong").read_bytes() == quorvin.decompress(files["wrong.qlzh"], "lzh")


def test_batch_auto_needs_expand(tmp_path):
    (tmp_path / "src").mkdir()
    assert _run(tmp_path / "src", tmp_path / "out", "--method", "auto").returncode == 2


def test_the_command_names_the_same_methods(tmp_path, host_command):
    files = dict(FOREIGN)
    for method in quorvin.Method:
        for name in ("window_plus_one", "zeros", "random"):
            files[f"{name}.{method.name.lower()}"] = quorvin.compress(SAMPLES[name], method)
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    done = subprocess.run([host_command, "--identify", *sorted(files)], cwd=tmp_path, capture_output=True, text=True)
    if done.returncode == 2 or "--identify" in done.stderr:
        pytest.skip("the command has no --identify")
    named = dict(line.rsplit(": ", 1) for line in done.stdout.splitlines())
    assert named == {name: quorvin.identify(data) or "unknown" for name, data in files.items()}
