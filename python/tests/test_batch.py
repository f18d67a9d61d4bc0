# SPDX-License-Identifier: MIT
"""quorvin.batch: a tree compressed and expanded back, with threads and as a Dask bag on two workers."""

import os
import subprocess
import sys

import pytest

import quorvin
from quorvin import batch
from conftest import SAMPLES

TREE = {
    "a.txt": SAMPLES["text"][:50000],
    "empty": b"",
    "sub/b.bin": SAMPLES["random"],
    "sub/deeper/c.txt": SAMPLES["window_plus_one"],
    "sub/deeper/zeros": SAMPLES["zeros"],
}


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "src"
    for name, data in TREE.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    return root


def _files(root):
    return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
            for d, _, files in os.walk(root) for f in files}


def _run(*args):
    return subprocess.run([sys.executable, "-m", "quorvin.batch", *map(str, args)], capture_output=True, text=True)


def test_command_compresses_and_expands_a_tree(method, tree, tmp_path):
    name = method.name.lower()
    done = _run(tree, tmp_path / "packed", "--method", name, "-j", "3")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"{len(TREE)} files converted, 0 failed, 0 skipped")
    packed = _files(tmp_path / "packed")
    # The command's suffixes, so that each expands what the other wrote.
    assert packed == {path + method.suffix: quorvin.compress(data, method) for path, data in TREE.items()}

    done = _run(tmp_path / "packed", tmp_path / "back", "--method", name, "--expand", "-q")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert _files(tmp_path / "back") == TREE


def test_outputs_take_the_sources_mode_and_times(tree, tmp_path):
    os.chmod(tree / "a.txt", 0o640)
    os.utime(tree / "a.txt", (1_000_000_000, 1_000_000_000))
    for args, made in [((tree, tmp_path / "packed"), tmp_path / "packed" / "a.txt.qlzw"),
                       ((tmp_path / "packed", tmp_path / "back", "--expand"), tmp_path / "back" / "a.txt")]:
        assert _run(*args, "--method", "lzw").returncode == 0
        info = os.stat(made)
        assert (info.st_mode & 0o7777, info.st_mtime) == (0o640, 1_000_000_000)


def test_command_reports_failures_and_refuses_to_overwrite(tree, tmp_path):
    assert _run(tree, tmp_path / "out", "--method", "lzw").returncode == 0
    (tree / "a.txt").write_bytes(b"changed")
    done = _run(tree, tmp_path / "out", "--method", "lzw")
    assert done.returncode == 1
    assert "a.txt: FileExistsError" in done.stderr
    assert _run(tree, tmp_path / "out", "--method", "lzw", "--force").returncode == 0
    assert _files(tmp_path / "out")["a.txt.qlzw"] == quorvin.compress(b"changed", "lzw")

    # A damaged file fails alone and leaves nothing behind.
    (tmp_path / "out" / "a.txt.qlzw").write_bytes(b"\xff\xff\xff")
    done = _run(tmp_path / "out", tmp_path / "back", "--method", "lzw", "--expand")
    assert done.returncode == 1 and "a.txt.qlzw: CorruptError" in done.stderr
    assert sorted(_files(tmp_path / "back")) == sorted(name for name in TREE if name != "a.txt")
    assert not [name for name in os.listdir(tmp_path / "back") if name.endswith(".part")]


def test_expansion_skips_files_without_the_suffix(tree, tmp_path):
    # Also when any bytes expand, as with LZH: the raw files are not touched.
    (tree / "c.qlzh").write_bytes(quorvin.compress(b"packed", "lzh"))
    (tree / "c.qlzw").write_bytes(quorvin.compress(b"other method", "lzw"))
    done = _run(tree, tmp_path / "back", "--method", "lzh", "--expand")
    assert done.returncode == 0, done.stderr
    assert f"1 files converted, 0 failed, {len(TREE) + 1} skipped" in done.stdout
    assert "c.qlzw: no .qlzh suffix; skipped" in done.stderr and "a.txt: no .qlzh suffix" in done.stderr
    assert _files(tmp_path / "back") == {"c": b"packed"}


@pytest.mark.parametrize("args", [["--method", "zip"], [], ["--method", "lzh", "--jobs", "x"],
                                  ["--method", "lzh", "-j", "0"], ["--method", "lzh", "-j", "-2"]])
def test_command_usage_errors(tree, tmp_path, args):
    assert _run(tree, tmp_path / "out", *args).returncode == 2
    assert _run(tmp_path / "missing", tmp_path / "out", "--method", "lzh").returncode == 2


def test_dask_bag_on_a_local_cluster_of_two_workers(tree, tmp_path):
    distributed = pytest.importorskip("distributed")
    pytest.importorskip("dask.bag")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, host="127.0.0.1", dashboard_address=None,
                                  processes=True) as cluster, distributed.Client(cluster) as client:
        results = batch.dask_convert(tree, tmp_path / "packed", "lzari", client=client, npartitions=4)
        assert sorted(r[0] for r in results) == sorted(TREE) and all(r[3] is None for r in results)
        assert len(set(client.run(os.getpid).values())) == 2  # two worker processes
        batch.dask_convert(tmp_path / "packed", tmp_path / "back", "lzari", expand=True, client=client)
        # The command sends the same job to a cluster's scheduler.
        done = _run(tree, tmp_path / "by_command", "--method", "lzh", "--scheduler", cluster.scheduler_address)
        assert done.returncode == 0, done.stderr
    assert _files(tmp_path / "packed") == {f"{path}.qlza": quorvin.compress(data) for path, data in TREE.items()}
    assert _files(tmp_path / "back") == TREE
    assert _files(tmp_path / "by_command") == {f"{p}.qlzh": quorvin.compress(d, "lzh") for p, d in TREE.items()}


def test_batch_and_the_command_expand_each_others_files(method, tmp_path, host_command):
    # The command finds the method by the suffix alone, and batch expands what the command wrote.
    source = tmp_path / "src"
    source.mkdir()
    (source / "a.txt").write_bytes(TREE["a.txt"])
    assert _run(source, tmp_path / "packed", "--method", method.name.lower(), "-q").returncode == 0
    subprocess.run([host_command, "-d", tmp_path / "packed" / f"a.txt{method.suffix}"], check=True)
    assert (tmp_path / "packed" / "a.txt").read_bytes() == TREE["a.txt"]

    (tmp_path / "by_command").mkdir()
    (tmp_path / "by_command" / "b").write_bytes(TREE["sub/b.bin"])
    subprocess.run([host_command, "-m", method.name.lower(), tmp_path / "by_command" / "b"], check=True)
    (tmp_path / "by_command" / "b").unlink()
    assert _run(tmp_path / "by_command", tmp_path / "back", "--method", method.name.lower(), "--expand").returncode == 0
    assert _files(tmp_path / "back") == {"b": TREE["sub/b.bin"]}
