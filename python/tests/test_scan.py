# SPDX-License-Identifier: MIT
"""quorvin.scan(): the streams inside an image, as the command finds them."""

import json
import os
import random
import subprocess

import pytest

import quorvin
from conftest import SAMPLES
from quorvin import batch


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
            assert h.end_rule == ("padding" if h.method == "lzh" else "marked")
    assert [h.method for h in quorvin.scan(data, methods=["lzw", quorvin.LZH])] == ["lzw", "lzh"]
    assert quorvin.scan(b"") == []
    assert quorvin.scan(os.urandom(50000)) == []


def test_scan_says_when_a_later_start_reads_as_well():
    # 0xFF padding and 7 other bytes before an LZH stream of random bytes:
    # the padding's last byte and those 7 read as its first group too.
    source = random.Random(0).randbytes(3000)
    stream = quorvin.compress(source, quorvin.LZH)
    data = b"\xff" * 100 + bytes(range(1, 8)) + stream + b"\xff" * 64
    (hit,) = quorvin.scan(data)
    assert hit.later_start and hit.offset < 107 < hit.offset + 256 and hit.end == 107 + len(stream)
    (alone,) = quorvin.scan(stream)
    assert not alone.later_start and alone.expand() == source and alone.end_rule == "image_end"


def test_scan_agrees_with_the_command(tmp_path):
    data, path, planted, _ = _image(tmp_path)
    out = subprocess.run([os.environ["QUORVIN_HOST"], "--scan", "--json", str(path)], check=True,
                         capture_output=True).stdout
    streams = json.loads(out)["streams"]
    hits = quorvin.scan(path)
    assert [(s["offset"], s["end"], s["method"], s["expanded_size"], s["weak"], s.get("end_rule", "marked"))
            for s in streams] == [(h.offset, h.end, h.method, h.expanded_size, h.weak, h.end_rule) for h in hits]
    # The batch report's line for the image is the command's document.
    report = batch.scan_file(str(tmp_path), path.name)
    assert report == dict(json.loads(out), file=path.name)


@pytest.mark.parametrize("use_dask", [False, True])
def test_batch_scan_reports_json_lines(tmp_path, use_dask):
    data, path, planted, _ = _image(tmp_path)
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    (tree / "sub" / "dump.bin").write_bytes(data)
    (tree / "noise.bin").write_bytes(bytes(range(256)) * 40)
    if use_dask:
        pytest.importorskip("dask.bag")
        reports = batch.dask_scan(str(tree))
    else:
        report = tmp_path / "report.jsonl"
        assert batch.main(["--scan", str(tree), "-o", str(report), "-j", "2"]) == 0
        reports = [json.loads(line) for line in report.read_text().splitlines()]
    assert [r["file"] for r in reports] == ["noise.bin", os.path.join("sub", "dump.bin")]
    assert reports[0]["streams"] == []
    assert [(s["offset"], s["end"], s["method"]) for s in reports[1]["streams"]] == planted
    assert reports[1]["size"] == len(data)
