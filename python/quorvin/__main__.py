# SPDX-License-Identifier: MIT
"""python -m quorvin: compress, expand and identify files, as python -m gzip does.

    python -m quorvin compress [-m METHOD] [-T N] [-c] [-f] [FILE]...
    python -m quorvin expand [-m METHOD|auto] [-c] [-f] [FILE]...
    python -m quorvin identify [-v] [FILE]...

compress writes FILE.SUFFIX (the quorvin command's suffixes: .qlzh, .qlza,
.qlzw) beside FILE and keeps FILE; expand writes FILE without its suffix,
with the method the suffix names, or with -m (auto: the method the bytes
prove, which a name without a method's suffix needs with -c). With -c, or
with no FILE or "-" (standard input), the output goes to standard output.
An existing output is replaced only with -f, and a new one is written to a
temporary file beside it and renamed into place once it is complete.
identify prints "FILE: METHOD" (lzh, lzari, lzw or unknown), with the
evidence after it under -v.

Exit status: 0 on success, 1 when a file failed (the others are still
done) or, for identify, was not identified, 2 for usage errors and, as the
quorvin command gives, for an expansion whose trailing data or padding was
ignored (the whole streams' output is kept).
"""

import argparse
import os
import shutil
import sys
import tempfile

import quorvin
from quorvin._file import _identify

_PROGRAM = "python -m quorvin"


def _names(conjunction, keep=lambda method: True, upper=False):
    """The names of the table's methods that keep accepts: "lzh, lzari or lzw"."""
    names = [m.name if upper else m.name.lower() for m in quorvin.Method if keep(m)]
    return ", ".join(names[:-1]) + f" {conjunction} " + names[-1] if len(names) > 1 else "".join(names)
_CHUNK_SIZE = 1 << 20


class _Failure(Exception):
    """A file that cannot be done, with the reason to print after its name."""


def _ignored(error):
    """The warning for what followed the last whole stream, in the quorvin command's words."""
    if error.padding:
        return f"{error.padding} bytes of padding after the stream ignored"
    return "trailing data after the stream ignored"


def _method_of_suffix(name):
    for method in quorvin.Method:
        if name.endswith(method.suffix) and len(name) > len(method.suffix):
            return method
    return None


def _method(text):
    if text.lower() == "auto":
        return "auto"
    try:
        return quorvin.Method[text.upper()]
    except KeyError:
        names = ", ".join(method.name.lower() for method in quorvin.Method)
        raise argparse.ArgumentTypeError(f"unknown method {text!r} (one of {names}, or auto to expand)") from None


def _write_beside(source, destination, force, write):
    """Runs write(file) on a temporary file beside destination, gives it the permission bits and times of
    source, then renames it into place; returns what write returned."""
    if os.path.lexists(destination) and not force:
        raise _Failure(f"{destination} already exists; -f replaces it")
    folder = os.path.dirname(destination) or "."
    descriptor, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(destination)}.", dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as out:
            result = write(out)
        shutil.copystat(source, temporary)
        os.replace(temporary, destination)
    except BaseException:
        os.unlink(temporary)
        raise
    return result


def _compress(source, out, args):
    with quorvin.open(out, "wb", method=args.method, threads=args.threads) as packed:
        shutil.copyfileobj(source, packed, _CHUNK_SIZE)


def _expand(source, out, method):
    """Writes the expansion of source to out; returns the warning for data after the last whole stream,
    whose expansion is all written, or None."""
    with quorvin.open(source, "rb", method=method) as unpacked:
        try:
            shutil.copyfileobj(unpacked, out, _CHUNK_SIZE)
        except quorvin.TrailingDataError as error:
            out.write(error.output)
            return _ignored(error)
    return None


def _run_compress(name, args):
    if name == "-":
        _compress(sys.stdin.buffer, sys.stdout.buffer, args)
    elif args.stdout:
        with open(name, "rb") as source:
            _compress(source, sys.stdout.buffer, args)
    else:
        with open(name, "rb") as source:
            _write_beside(name, name + args.method.suffix, args.force, lambda out: _compress(source, out, args))


def _run_expand(name, args):
    by_suffix = _method_of_suffix(name) if name != "-" else None
    method = args.method or by_suffix or "auto"
    if name == "-":
        return _expand(sys.stdin.buffer, sys.stdout.buffer, method)
    if args.stdout:
        with open(name, "rb") as source:
            return _expand(source, sys.stdout.buffer, method)
    if by_suffix is None:
        raise _Failure("has no method's suffix to take off; -c writes its expansion to standard output")
    with open(name, "rb") as source:
        return _write_beside(name, name[:-len(by_suffix.suffix)], args.force,
                             lambda out: _expand(source, out, method))


def _run_identify(name, args):
    if name == "-":
        (method, _, evidence), _, _ = _identify(sys.stdin.buffer)
    else:
        with open(name, "rb") as source:
            (method, _, evidence), _, _ = _identify(source)
    line = f"{name}: {method or 'unknown'}"
    print(f"{line} ({evidence})" if args.verbose else line, flush=True)
    if method is None:
        raise _Failure(None)


def _parser():
    parser = argparse.ArgumentParser(prog=_PROGRAM, description="Compress, expand and identify files in the "
                                     f"Quorvin formats ({_names('and', upper=True)}).")
    parser.add_argument("-V", "--version", action="version", version=f"%(prog)s {quorvin.__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="{compress,expand,identify}")
    compress = commands.add_parser("compress", help="compress each FILE into FILE.SUFFIX")
    compress.add_argument("-m", "--method", type=_method, default=quorvin._DEFAULT,
                          help=f"{_names('or')} (default: {quorvin._DEFAULT.name.lower()})")
    compress.add_argument("-T", "--threads", type=int, default=1,
                          help=f"threads for {_names('and', lambda m: quorvin._TABLE[m]['threads'], True)}, "
                          "0 for one per core (default: 1); the same bytes")
    expand = commands.add_parser("expand", help="expand each FILE.SUFFIX into FILE")
    expand.add_argument("-m", "--method", type=_method, default=None,
                        help=f"{_names('or')} or auto (default: the suffix's method, or auto)")
    for command in (compress, expand):
        command.add_argument("-c", "--stdout", action="store_true", help="write to standard output")
        command.add_argument("-f", "--force", action="store_true", help="replace an existing output")
    identify = commands.add_parser("identify", help="print the method that wrote each FILE")
    identify.add_argument("-v", "--verbose", action="store_true", help="print the evidence too")
    for command in (compress, expand, identify):
        command.add_argument("files", nargs="*", metavar="FILE", help='files; none or "-" for standard input')
    return parser


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if args.command == "compress" and args.method == "auto":
        parser.error(f"compress needs a method: {_names('or')}")
    run = {"compress": _run_compress, "expand": _run_expand, "identify": _run_identify}[args.command]
    status = 0
    for name in args.files or ["-"]:
        try:
            warning = run(name, args)
            if warning is not None:
                status = status or 2
                print(f"{_PROGRAM}: {name}: {warning}", file=sys.stderr)
        except _Failure as failure:
            status = 1
            if failure.args[0] is not None:
                print(f"{_PROGRAM}: {name}: {failure}", file=sys.stderr)
        except OSError as error:
            status = 1
            print(f"{_PROGRAM}: {name}: {error.strerror or error}", file=sys.stderr)
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
