# SPDX-License-Identifier: MIT
"""Shared fixtures of the Python tests: the methods and a table of inputs."""

import os
import random

import pytest

import quorvin

# The methods of libquorvin's table, and a value that is none of them.
METHODS = list(quorvin.Method)
NOT_A_METHOD = max(METHODS) + 1


def _text(size, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(1, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + rng.choice([b" ", b" ", b", ", b".\n"])
    return bytes(out[:size])


# Inputs that reach the codecs' edges: nothing, one byte, a window and one
# byte, long runs, incompressible bytes, and text long enough to fill the
# LZW table and make it reset.
SAMPLES = {
    "empty": b"",
    "one_byte": b"\xff",
    "window_plus_one": _text(4097, 1),
    "zeros": bytes(70000),
    "random": random.Random(2).randbytes(30000),
    "text": _text(400000, 3),
}


@pytest.fixture(params=METHODS, ids=lambda m: m.name.lower())
def method(request):
    return request.param


@pytest.fixture(params=[m for m in METHODS if m.identified], ids=lambda m: m.name.lower())
def identified_method(request):
    """The methods that identification can name."""
    return request.param


@pytest.fixture(scope="session")
def text():
    return SAMPLES["text"]


@pytest.fixture(scope="session")
def host_command():
    """The quorvin command of the build, which CTest names in QUORVIN_HOST."""
    path = os.environ.get("QUORVIN_HOST")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("QUORVIN_HOST does not name the built quorvin command")
    return os.path.abspath(path)
