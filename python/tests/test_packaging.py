# SPDX-License-Identifier: MIT
"""The package as tools see it: the stubs name only what the module has, and the pip backend's build folder
and its message when a packer is missing."""

import ast
import os
import pathlib
import subprocess
import sys

import pytest

import quorvin
from quorvin import _quorvin

PYTHON = pathlib.Path(__file__).resolve().parents[1]
BACKEND = PYTHON / "pip"


def public_names(stub):
    """The public names that a stub file defines at its top level."""
    names = set()
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
        elif isinstance(node, ast.ImportFrom) and node.module != "_typeshed":
            names.update(alias.asname for alias in node.names if alias.asname == alias.name)
    return {name for name in names if not name.startswith("_")}


@pytest.mark.parametrize("module, stub", [(quorvin, "__init__.pyi"), (_quorvin, "_quorvin.pyi")])
def test_stubs_name_only_what_the_module_has(module, stub):
    names = public_names(PYTHON / "quorvin" / stub)
    assert names and sorted(name for name in names if not hasattr(module, name)) == []


def test_method_like_is_importable():
    from quorvin import MethodLike

    assert set(MethodLike.__args__) == {quorvin.Method, int, str}


def test_a_missing_wheel_stops_the_build_before_cmake(tmp_path):
    # The import of wheel's and setuptools' bdist_wheel fails, as when python3-wheel is not installed.
    script = f"""
import sys
sys.modules["wheel"] = None
sys.modules["setuptools.command.bdist_wheel"] = None
sys.path.insert(0, {str(BACKEND)!r})
import quorvin_backend
quorvin_backend.build_wheel({str(tmp_path)!r}, {{"build-dir": {str(tmp_path / "cmake")!r}}})
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode != 0
    assert "needs wheel (Debian python3-wheel)" in result.stderr.splitlines()[-1], result.stderr
    assert not (tmp_path / "cmake").exists()


def test_a_build_folder_per_interpreter(monkeypatch):
    sys.path.insert(0, str(BACKEND))
    try:
        import quorvin_backend
    finally:
        sys.path.remove(str(BACKEND))
    mine = quorvin_backend._build_dir(None)
    assert mine.parent == quorvin_backend._ROOT / "build" / "pip"
    assert mine.name.startswith(sys.implementation.cache_tag + "-")
    assert quorvin_backend._build_dir({"build-dir": "elsewhere"}) == pathlib.Path("elsewhere").resolve()
    # Another installation of the same version (its own include folder) gets a folder of its own.
    monkeypatch.setattr(sys, "base_prefix", os.path.join(sys.base_prefix, "other"))
    assert quorvin_backend._build_dir(None) != mine
