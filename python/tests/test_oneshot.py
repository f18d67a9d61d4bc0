# SPDX-License-Identifier: MIT
"""compress() and decompress(): round trips, the command's bytes, input types, method names."""

import array
import bz2
import subprocess

import numpy
import pytest

import quorvin
from conftest import NOT_A_METHOD, SAMPLES


@pytest.mark.parametrize("name", SAMPLES)
def test_round_trip(method, name):
    data = SAMPLES[name]
    packed = quorvin.compress(data, method)
    assert type(packed) is bytes
    expanded = quorvin.decompress(packed, method)
    assert type(expanded) is bytes
    assert expanded == data


@pytest.mark.parametrize("name", ["empty", "one_byte", "window_plus_one", "random", "text"])
def test_same_bytes_as_the_command(method, name, host_command, tmp_path):
    data = SAMPLES[name]
    source, packed, back = tmp_path / "in", tmp_path / "in.packed", tmp_path / "back"
    source.write_bytes(data)
    name = method.name.lower()
    subprocess.run([host_command, "compress", "--method", name, source, packed], check=True, capture_output=True)
    assert quorvin.compress(data, method) == packed.read_bytes()
    # And the command expands what the module wrote.
    packed.write_bytes(quorvin.compress(data, method))
    subprocess.run([host_command, "expand", "--method", name, packed, back], check=True, capture_output=True)
    assert back.read_bytes() == data


def _as_buffers(data):
    """The same bytes through the buffer types a user hands in."""
    buffers = {
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "memoryview_slice": memoryview(b"xx" + data + b"yy")[2:-2],
        "array": array.array("B", data),
        "numpy": numpy.frombuffer(data, dtype=numpy.uint8),
    }
    if len(data) % 16 == 0:
        buffers["numpy_2d_uint32"] = numpy.frombuffer(data, dtype=numpy.uint32).reshape(4, -1)
    return buffers


def test_any_buffer_as_input(method):
    data = SAMPLES["text"][:4096]
    packed = quorvin.compress(data, method)
    for kind, buffer in _as_buffers(data).items():
        assert quorvin.compress(buffer, method) == packed, kind
    for kind, buffer in _as_buffers(packed).items():
        assert quorvin.decompress(buffer, method) == data, kind


def test_inputs_that_are_refused(method):
    # A strided array is refused as bz2 refuses it, rather than copied.
    strided = numpy.arange(64, dtype=numpy.uint8)[::2]
    with pytest.raises(Exception) as expected:
        bz2.compress(strided)
    with pytest.raises(expected.type):
        quorvin.compress(strided, method)
    with pytest.raises(TypeError):
        quorvin.compress("text", method)
    with pytest.raises(TypeError):
        quorvin.decompress(None, method)


@pytest.mark.parametrize("form", ["lzw", "LZW", "Lzw", quorvin.LZW, 3])
def test_method_forms(form):
    assert quorvin.compress(b"abcabcabc", form) == quorvin.compress(b"abcabcabc", quorvin.Method.LZW)


@pytest.mark.parametrize("bad, error", [("zip", ValueError), ("", ValueError), (0, ValueError), (NOT_A_METHOD, ValueError),
                                        (2**70, ValueError), (None, TypeError), (2.0, TypeError)])
def test_bad_methods(bad, error):
    for call in (lambda: quorvin.compress(b"x", bad), lambda: quorvin.decompress(b"x", bad),
                 lambda: quorvin.Compressor(bad), lambda: quorvin.Decompressor(bad)):
        with pytest.raises(error):
            call()


def test_default_method_is_lzari():
    data = SAMPLES["window_plus_one"]
    assert quorvin.compress(data) == quorvin.compress(data, "lzari")
    assert quorvin.decompress(quorvin.compress(data)) == data
    assert (quorvin.LZH, quorvin.LZARI, quorvin.LZW) == (1, 2, 3)
