# SPDX-License-Identifier: MIT
"""python -m quorvin: files compressed beside themselves and expanded back, pipes, identify, refusals."""

import os
import subprocess
import sys

import pytest

import quorvin
from conftest import SAMPLES

TEXT = SAMPLES["text"][:60000]


def run(*args, cwd, stdin=b""):
    return subprocess.run([sys.executable, "-m", "quorvin", *args], cwd=cwd, input=stdin, capture_output=True)


def test_files_round_trip_beside_themselves(tmp_path, method):
    source = tmp_path / "notes.txt"
    source.write_bytes(TEXT)
    os.chmod(source, 0o640)
    packed = tmp_path / ("notes.txt" + method.suffix)
    result = run("compress", "-m", method.name.lower(), "notes.txt", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert packed.read_bytes() == quorvin.compress(TEXT, method)
    assert source.read_bytes() == TEXT and os.stat(packed).st_mode & 0o777 == 0o640
    source.unlink()
    # The suffix names the method.
    result = run("expand", packed.name, cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert source.read_bytes() == TEXT and packed.exists()
    assert sorted(os.listdir(tmp_path)) == sorted(["notes.txt", packed.name])


def test_standard_streams_and_auto():
    packed = run("compress", "-m", "lzw", cwd="/", stdin=TEXT)
    assert packed.returncode == 0 and packed.stdout == quorvin.compress(TEXT, quorvin.LZW)
    # Standard input has no suffix: the method is the one its bytes prove.
    expanded = run("expand", "-", cwd="/", stdin=packed.stdout)
    assert (expanded.returncode, expanded.stdout) == (0, TEXT)


def test_identify(tmp_path):
    (tmp_path / "a").write_bytes(quorvin.compress(TEXT, quorvin.LZARI))
    (tmp_path / "b").write_bytes(TEXT)
    result = run("identify", "a", cwd=tmp_path)
    assert (result.returncode, result.stdout) == (0, b"a: lzari\n")
    result = run("identify", "-v", "a", "b", cwd=tmp_path)
    lines = result.stdout.decode().splitlines()
    assert result.returncode == 1 and result.stderr == b""
    assert lines[0].startswith("a: lzari (") and lines[1].startswith("b: unknown (")


@pytest.mark.parametrize("args, status, message", [
    (["compress", "in"], 1, b"python -m quorvin: in: in.qlza already exists; -f replaces it\n"),
    (["expand", "in"], 1, b"python -m quorvin: in: has no method's suffix to take off; -c writes its expansion"),
    (["expand", "missing.qlzw"], 1, b"python -m quorvin: missing.qlzw: No such file or directory\n"),
    (["compress", "-m", "auto", "in"], 2, b"compress needs a method"),
    (["compress", "-m", "lzma", "in"], 2, b"unknown method 'lzma'"),
    (["unpack", "in"], 2, b"invalid choice: 'unpack'"),
])
def test_refusals(tmp_path, args, status, message):
    (tmp_path / "in").write_bytes(TEXT)
    (tmp_path / "in.qlza").write_bytes(b"kept as it is")
    result = run(*args, cwd=tmp_path)
    assert result.returncode == status and message in result.stderr, result.stderr
    assert (tmp_path / "in.qlza").read_bytes() == b"kept as it is"
    assert sorted(os.listdir(tmp_path)) == ["in", "in.qlza"]


def test_force_replaces(tmp_path):
    (tmp_path / "in").write_bytes(TEXT)
    (tmp_path / "in.qlzh").write_bytes(b"old")
    assert run("compress", "-f", "-m", "lzh", "in", cwd=tmp_path).returncode == 0
    assert (tmp_path / "in.qlzh").read_bytes() == quorvin.compress(TEXT, quorvin.LZH)


@pytest.mark.parametrize("after, message", [
    (b"\xff" * 512, b"512 bytes of padding after the stream ignored"),
    (b"\x00" * 16, b"16 bytes of padding after the stream ignored"),
    (b"garbage!", b"trailing data after the stream ignored"),
])
def test_data_after_the_stream_is_a_warning_and_the_output_is_whole(tmp_path, method, after, message):
    # What follows the stream is ignored with status 2, as by the quorvin command; no byte of the
    # expansion is lost, neither on standard output nor in the file beside.
    if not method.marks_end and (after == b"garbage!" or not method.proves_end):
        pytest.skip("an LZH stream has no end mark: bytes after it are more of the stream")
    packed = tmp_path / ("in" + method.suffix)
    packed.write_bytes(quorvin.compress(TEXT, method) + after)
    result = run("expand", "-c", packed.name, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (2, TEXT)
    assert result.stderr == b"python -m quorvin: " + packed.name.encode() + b": " + message + b"\n"
    result = run("expand", packed.name, cwd=tmp_path)
    assert result.returncode == 2 and message in result.stderr
    assert (tmp_path / "in").read_bytes() == TEXT
