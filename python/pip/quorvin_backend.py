# SPDX-License-Identifier: MIT
"""The build backend of pyproject.toml: the CMake build makes the package, setuptools packs it.

pip and python -m build call build_wheel(), and python -m build without
--wheel build_sdist() first, which packs the project's sources. build_wheel()
configures the project with
CMake for the interpreter that runs it (sys.executable), builds the target
quorvin_python, which leaves the whole package (the extension, the Python
files, the stubs and _version.py with the project's version) in the build
tree's python/quorvin/, and has setuptools' bdist_wheel pack that folder.
Everything is written below the CMake build folder: one per interpreter in
build/pip/ (build/pip/cpython-311-0123abcd, named after its cache tag and
its installation, so that another interpreter of the same version gets a
folder of its own and not the include folder that the first one's configure
left in its cache), or the folder of the config setting build-dir
(pip install --config-settings build-dir=PATH ., python -m build -C build-dir=PATH).

Only setuptools and wheel are needed, as Debian's python3-setuptools and
python3-wheel install them, and nothing is downloaded; without them the build
stops before CMake runs, saying which is missing.
"""

import ast
import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile

_ROOT = pathlib.Path(__file__).resolve().parents[2]
_VERSION = re.compile(r'^__version__ = "([^"]+)"$', re.MULTILINE)


def _build_dir(config_settings):
    value = (config_settings or {}).get("build-dir")
    if value:
        return pathlib.Path(value).resolve()
    # The interpreter's own installation (a virtual environment shares its
    # base's), its version and the ABI of its extensions.
    identity = "\0".join([sys.base_prefix, sys.version, sysconfig.get_config_var("EXT_SUFFIX") or "",
                          sysconfig.get_path("include")])
    digest = hashlib.sha256(identity.encode()).hexdigest()[:8]
    return _ROOT / "build" / "pip" / f"{sys.implementation.cache_tag}-{digest}"


def _require_packers():
    """Stops with a clear message when setuptools or its bdist_wheel command (the wheel package, which
    setuptools before 70.1 needs) cannot be imported: pip would otherwise fail only after the whole build."""
    missing = []
    try:
        import setuptools  # noqa: F401
    except ImportError:
        missing.append("setuptools (Debian python3-setuptools)")
    try:
        from setuptools.command.bdist_wheel import bdist_wheel  # noqa: F401
    except ImportError:
        try:
            from wheel.bdist_wheel import bdist_wheel  # noqa: F401
        except ImportError:
            missing.append("wheel (Debian python3-wheel)")
    if missing:
        raise RuntimeError(f"building a wheel of quorvin with {sys.executable} needs {' and '.join(missing)}, "
                           "which pip does not install under --no-build-isolation: install it and build again")


def _configure(build):
    configure = ["cmake", "-S", str(_ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython3_EXECUTABLE={sys.executable}", "-DQUORVIN_PYTHON=ON", "-DQUORVIN_BUILD_TESTS=OFF",
                 "-DQUORVIN_BUILD_HOST=OFF", "-DQUORVIN_BUILD_BENCH=OFF"]
    if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    # The tools' output goes to standard error, which pip shows with -v.
    subprocess.run(configure, check=True, stdout=sys.stderr)


def _cmake_build(build):
    """Builds the package with CMake in build; returns the folder that holds quorvin/."""
    _configure(build)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", str(build), "--target", "quorvin_python", "-j", jobs], check=True,
                   stdout=sys.stderr)
    package = build / "python" / "quorvin"
    if not list(package.glob("_quorvin*.so")) or not (package / "_version.py").exists():
        raise RuntimeError(f"the CMake build left no Python package in {package}: it needs Python's development "
                           "files and pybind11 (Debian python3-dev, pybind11-dev)")
    return package


def _version(package):
    found = _VERSION.search((package / "_version.py").read_text())
    if found is None:
        raise RuntimeError(f"no __version__ in {package / '_version.py'}")
    return found.group(1)


def _homepage():
    """The Homepage of pyproject.toml's [project.urls], which setuptools writes as a Project-URL alone."""
    found = re.search(r'^Homepage = "([^"]+)"$', (_ROOT / "pyproject.toml").read_text(), re.MULTILINE)
    return found.group(1) if found else None


def _long_description():
    """The package's documentation (the docstring of quorvin/__init__.py), which help(quorvin) shows too."""
    tree = ast.parse((_ROOT / "python" / "quorvin" / "__init__.py").read_text())
    return ast.get_docstring(tree, clean=True)


def _pack(package, work, dist_dir):
    """Runs setuptools' bdist_wheel on the built package, with every file it writes below work."""
    from setuptools import Distribution, setup

    class BinaryDistribution(Distribution):
        """A distribution with a compiled module, so that the wheel is tagged for this interpreter."""

        def has_ext_modules(self):
            return True

    here = os.getcwd()
    # setuptools reads the metadata from pyproject.toml in the current
    # folder, and takes paths relative to it.
    os.chdir(_ROOT)
    try:
        setup(script_name="quorvin_backend", script_args=["-q", "bdist_wheel", "--dist-dir", str(dist_dir)],
              distclass=BinaryDistribution, version=_version(package), packages=["quorvin"],
              url=_homepage(), long_description=_long_description(), long_description_content_type="text/plain",
              package_dir={"quorvin": os.path.relpath(package, _ROOT)},
              package_data={"quorvin": ["_quorvin*.so", "*.pyi", "py.typed"]},
              options={"build": {"build_base": str(work / "build")}, "egg_info": {"egg_base": str(work)},
                       "bdist_wheel": {"bdist_dir": str(work / "bdist")}})
    finally:
        os.chdir(here)


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    _require_packers()
    build = _build_dir(config_settings)
    package = _cmake_build(build)
    work = build / "wheel"
    work.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=work) as dist_dir:
        _pack(package, work, pathlib.Path(dist_dir))
        (wheel,) = pathlib.Path(dist_dir).glob("*.whl")
        destination = pathlib.Path(wheel_directory) / wheel.name
        shutil.move(str(wheel), str(destination))
    return wheel.name


def _sources():
    """The project's files, relative to its folder: those git tracks, or, outside a git checkout (an
    unpacked sdist), every file but the build folders'."""
    if (_ROOT / ".git").exists() and shutil.which("git"):
        listed = subprocess.run(["git", "-C", str(_ROOT), "ls-files", "-z"], check=True, capture_output=True)
        return sorted(name for name in listed.stdout.decode().split("\0") if name and (_ROOT / name).is_file())
    names = []
    for folder, dirs, files in os.walk(_ROOT):
        dirs[:] = sorted(d for d in dirs if not (d.startswith("build") or d in (".git", "__pycache__", "dist")))
        names += [os.path.relpath(os.path.join(folder, f), _ROOT) for f in files]
    return sorted(names)


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    """The project's sources as quorvin-VERSION.tar.gz, from which build_wheel() builds again."""
    with tempfile.TemporaryDirectory() as build:
        _configure(pathlib.Path(build))
        version = _version(pathlib.Path(build) / "python" / "quorvin")
    top = f"quorvin-{version}"
    name = f"{top}.tar.gz"
    metadata = f"Metadata-Version: 2.1\nName: quorvin\nVersion: {version}\nHome-page: {_homepage()}\nLicense: MIT\n"
    metadata = metadata.encode()
    with tarfile.open(pathlib.Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for relative in _sources():
            archive.add(_ROOT / relative, f"{top}/{relative}", recursive=False)
        info = tarfile.TarInfo(f"{top}/PKG-INFO")
        info.size = len(metadata)
        archive.addfile(info, io.BytesIO(metadata))
    return name
