# SPDX-License-Identifier: MIT
"""quorvin.scan(): the streams inside an image, as the command finds them."""

import json
import os
import subprocess

import quorvin
from conftest import SAMPLES


def _image(tmp_path):
    text = SAMPLES["text"][:20000]
    parts, planted = [], []
    fillers = [bytes(range(256)) * 7, b"\xff" * 1000, b"\x00" * 333]
    for i, method in enumerate([quorvin.LZARI, quorvin.LZW, quorvin.LZH]):
        parts.append(fillers[i])
        stream = quorvin.compress(text[: 5000 + 3000 * i], method)
        offset = sum(len(p) for p in parts)
        planted.append((offset, offset + len(stream), method.name.lower()))
        parts.append(stream)
    parts.append(b"\x00" * 64)
    data = b"".join(parts)
    path = tmp_path / "dump.bin"
    path.write_bytes(data)
    return data, path, planted, text


def test_scan_finds_the_planted_streams(tmp_path):
    data, path, planted, text = _image(tmp_path)
    for source in (data, memoryview(data), str(path), path):
        hits = quorvin.scan(source, threads=2)
        assert [(h.offset, h.end, h.method) for h in hits] == planted
        for i, h in enumerate(hits):
            assert h.expand() == text[: 5000 + 3000 * i]
            assert h.expanded_size == 5000 + 3000 * i
            assert not h.weak
            assert h.end_min <= h.end <= h.end_max
    assert [h.method for h in quorvin.scan(data, methods=["lzw", quorvin.LZH])] == ["lzw", "lzh"]
    assert quorvin.scan(b"") == []
    assert quorvin.scan(os.urandom(50000)) == []


def test_scan_agrees_with_the_command(tmp_path):
    data, path, planted, _ = _image(tmp_path)
    out = subprocess.run([os.environ["QUORVIN_HOST"], "--scan", "--json", str(path)], check=True,
                         capture_output=True).stdout
    streams = json.loads(out)["streams"]
    hits = quorvin.scan(path)
    assert [(s["offset"], s["end"], s["method"], s["expanded_size"], s["weak"]) for s in streams] == [
        (h.offset, h.end, h.method, h.expanded_size, h.weak) for h in hits]
