# SPDX-License-Identifier: MIT
"""Converts a whole tree of files: python -m quorvin.batch SRC_DIR DST_DIR --method M.

Every regular file below SRC_DIR is compressed into the same relative path
below DST_DIR with the method's suffix added (a.txt -> a.txt.qlzw, the
suffixes of the quorvin command), or, with --expand, expanded with the suffix
taken off; files without the suffix are skipped then, as the command skips
them. With --expand --method auto each file is expanded with the method of
its suffix (any method's, taken off), or, without one, with the method its
bytes prove (quorvin.identify()), under the same name; a file whose suffix
names one method while its bytes prove another is refused. Two sources that
would be written to one destination (data and data.qlzw under auto) are both
refused. Files stream through in pieces, so their size is not bounded by
memory, and each is written to a temporary file of its own beside its
destination and renamed into place only when it is complete.

The work runs in parallel on one machine with a pool of threads (the codecs
release the GIL), or, with --scheduler ADDRESS, as a Dask bag on a Dask
cluster, for trees larger than one machine can convert in time; there SRC_DIR
and DST_DIR must be paths that every worker sees (a shared file system).
dask_convert() is the same job for use from Python.

With --scan, python -m quorvin.batch --scan SRC_DIR [-o REPORT] finds the
streams inside every file below SRC_DIR (quorvin.scan(), one file per
thread or Dask task) and writes a report as JSON Lines, one document per
file in the order of the tree, as `quorvin --scan --json` prints it:
{"file": RELATIVE_PATH, "size": N, "streams": [{"offset", "end", "size",
"method", "expanded_size", "weak"}, ...]} (LZH streams with "end_min",
"end_max" and "end_rule", and "later_start": true where it is set), or
{"file", "error"} for a file that cannot be read. No file
is written but the report. scan_tree() and dask_scan() are the same job
for use from Python.

Exit status: 0 when every file was converted or skipped, 1 when one failed
or was refused (the others are still converted), 2 for usage errors. With
--scan: 0 when some file holds a stream, 1 when none does or a file failed.
"""

import argparse
import collections
import concurrent.futures
import functools
import json
import os
import shutil
import sys
import tempfile

import quorvin
from quorvin import _quorvin
from quorvin._file import _identify

_COPY_CHUNK = 1 << 20
# The method of --method auto: each file's, from its suffix and identify().
AUTO = "auto"


def _as_method(method):
    if quorvin._is_auto(method):
        return AUTO
    if isinstance(method, str):
        try:
            return quorvin.Method[method.upper()]
        except KeyError:
            names = ", ".join(repr(known.name.lower()) for known in quorvin.Method)
            raise ValueError(f"unknown method {method!r}: expected one of {names}") from None
    return quorvin.Method(method)


def plan(src_dir):
    """The relative paths of the files below src_dir, sorted.

    Symbolic links and anything that is not a regular file are left out.
    """
    paths = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in files:
            full = os.path.join(root, name)
            if os.path.isfile(full) and not os.path.islink(full):
                paths.append(os.path.relpath(full, src_dir))
    return sorted(paths)


def destination_name(relative, method, expand=False):
    """The relative destination path of a source path, or None for a file --expand skips.

    Compression adds the method's suffix (a.txt -> a.txt.qlzw); expansion
    takes it off, and skips a file without it, as the quorvin command does.
    """
    method = _as_method(method)
    if method == AUTO:
        named = _named_method(relative)
        return relative[: -len(named.suffix)] if named else relative
    if not expand:
        return relative + method.suffix
    return relative[: -len(method.suffix)] if _named_method(relative) == method else None


def _named_method(relative):
    """The method whose suffix the file's name has, or None."""
    name = os.path.basename(relative)
    for method in quorvin.Method:
        if len(name) > len(method.suffix) and name.endswith(method.suffix):
            return method
    return None


def _method_of(source, relative, force):
    """The method to expand a file with under --method auto: its suffix's, or else the one identify() names.

    A file whose suffix names one method while its bytes prove another (an
    LZW or LZARI stream that ends at the file's end) is refused, as the
    quorvin command refuses it, unless force.
    """
    named = _named_method(relative)
    with open(source, "rb") as f:
        (found, evidence, text), _, _ = _identify(f)
    if named is None and found is None:
        raise ValueError(f"cannot tell the method ({text})")
    if named is None:
        return quorvin.Method[found.upper()]
    if found is not None and found != named.name.lower() and evidence >= _quorvin.EVIDENCE_STREAM_END and not force:
        name = named.name.lower()
        raise ValueError(f"written by {found}, not {name} ({text}); --force expands it as {name}")
    return named


Sources = collections.namedtuple("Sources", "convert skipped clashes")
Sources.__doc__ = """The files of a tree sorted out: those to convert, those skipped
for their name, and {destination: sources} for destinations that more than
one source maps to, none of which is converted."""


def sort_sources(paths, method, expand=False):
    """Sorts the relative paths of plan() into a Sources."""
    by_destination = collections.defaultdict(list)
    skipped = []
    for relative in paths:
        destination = destination_name(relative, method, expand)
        if destination is None:
            skipped.append(relative)
        else:
            by_destination[destination].append(relative)
    clashes = {d: sources for d, sources in by_destination.items() if len(sources) > 1}
    convert = sorted(sources[0] for sources in by_destination.values() if len(sources) == 1)
    return Sources(convert, skipped, clashes)


def _clash_results(clashes):
    return [(relative, 0, 0, f"refused: {', '.join(sources)} would all be written to {destination}")
            for destination, sources in clashes.items() for relative in sources]


def convert_file(src_dir, dst_dir, relative, method, expand=False, force=False):
    """Converts one file; returns (relative path, bytes read, bytes written, error text or None).

    Never raises for a file that cannot be converted: the error is in the
    result, so that one bad file does not stop a batch. The output goes to a
    temporary file of its own beside the destination, renamed into place
    once it is complete.
    """
    method = _as_method(method)
    source = os.path.join(src_dir, relative)
    name = destination_name(relative, method, expand)
    temporary = None
    try:
        if name is None:
            raise ValueError(f"no {method.suffix} suffix")
        destination = os.path.join(dst_dir, name)
        if method == AUTO:
            method = _method_of(source, relative, force)
        if not force and os.path.exists(destination):
            raise FileExistsError(f"{destination} exists (use --force to overwrite)")
        os.makedirs(os.path.dirname(destination) or ".", exist_ok=True)
        size = os.path.getsize(source)
        descriptor, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(destination)}.", suffix=".part",
                                                 dir=os.path.dirname(destination) or ".")
        with os.fdopen(descriptor, "wb") as raw:
            if expand:
                with quorvin.open(source, "rb", method) as reader:
                    shutil.copyfileobj(reader, raw, _COPY_CHUNK)
            else:
                with open(source, "rb") as reader, quorvin.open(raw, "wb", method, size=size) as writer:
                    shutil.copyfileobj(reader, writer, _COPY_CHUNK)
        # The output takes the source's permission bits and times, as the
        # command's does.
        shutil.copystat(source, temporary)
        os.replace(temporary, destination)
        return relative, size, os.path.getsize(destination), None
    except (OSError, ValueError) as error:
        if temporary is not None:
            try:
                os.remove(temporary)
            except FileNotFoundError:
                pass
        return relative, 0, 0, f"{type(error).__name__}: {error}"


def convert_tree(src_dir, dst_dir, method, expand=False, force=False, jobs=None, sources=None):
    """Converts the files of a tree on this machine with a pool of threads.

    sources is the tree's Sources (made from plan() when None). Returns the
    results of convert_file() in the order of sources.convert, then a failed
    result for each source of a clash; skipped files have none.
    """
    if sources is None:
        sources = sort_sources(plan(src_dir), method, expand)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        convert = functools.partial(convert_file, src_dir, dst_dir, method=method, expand=expand, force=force)
        return list(pool.map(convert, sources.convert)) + _clash_results(sources.clashes)


def dask_bag(src_dir, dst_dir, method, expand=False, force=False, npartitions=None, sources=None):
    """The conversion of the tree as a Dask bag of convert_file() results, not yet computed.

    The file list is made here (sources, as for convert_tree()); the files
    are read and written by the workers, which must see src_dir and dst_dir
    at the same paths.
    """
    import dask.bag

    if sources is None:
        sources = sort_sources(plan(src_dir), method, expand)
    refused = dask.bag.from_sequence(_clash_results(sources.clashes), npartitions=1)
    if not sources.convert:
        return refused
    paths = sources.convert
    bag = dask.bag.from_sequence(paths, npartitions=npartitions or min(len(paths), 256))
    converted = bag.map(functools.partial(convert_file, src_dir, dst_dir, method=method, expand=expand, force=force))
    return dask.bag.concat([converted, refused]) if sources.clashes else converted


def dask_convert(src_dir, dst_dir, method, expand=False, force=False, client=None, npartitions=None, sources=None):
    """Converts the tree as a Dask bag and returns the results, like convert_tree().

    With client (a distributed.Client) the bag runs on its cluster, otherwise
    on Dask's default scheduler.
    """
    bag = dask_bag(src_dir, dst_dir, method, expand, force, npartitions, sources)
    if client is not None:
        return client.compute(bag).result()
    return bag.compute()


def scan_file(src_dir, relative, methods=None, weak=False):
    """The report of one file below src_dir: a dict as one line of --scan's report."""
    try:
        hits = quorvin.scan(os.path.join(src_dir, relative), methods=methods, threads=1, weak=weak)
        size = os.path.getsize(os.path.join(src_dir, relative))
    except (OSError, ValueError) as error:
        return {"file": relative, "error": error.strerror if isinstance(error, OSError) and error.strerror
                else str(error)}
    streams = []
    for hit in hits:
        stream = {"offset": hit.offset, "end": hit.end, "size": hit.end - hit.offset, "method": hit.method,
                  "expanded_size": hit.expanded_size, "weak": hit.weak}
        if not quorvin.Method[hit.method.upper()].marks_end:
            stream.update(end_min=hit.end_min, end_max=hit.end_max, end_rule=hit.end_rule)
        if hit.later_start:
            stream["later_start"] = True
        streams.append(stream)
    return {"file": relative, "size": size, "streams": streams}


def scan_tree(src_dir, methods=None, weak=False, jobs=None):
    """The reports of every file below src_dir, in the order of plan(), on a pool of threads."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        return list(pool.map(functools.partial(scan_file, src_dir, methods=methods, weak=weak), plan(src_dir)))


def dask_scan(src_dir, methods=None, weak=False, client=None, npartitions=None):
    """The reports of scan_tree() from a Dask bag, on client's cluster or Dask's default scheduler."""
    import dask.bag

    paths = plan(src_dir)
    if not paths:
        return []
    bag = dask.bag.from_sequence(paths, npartitions=npartitions or min(len(paths), 256))
    reports = bag.map(functools.partial(scan_file, src_dir, methods=methods, weak=weak))
    return client.compute(reports).result() if client is not None else reports.compute()


def _scan_main(args, parser):
    if args.dst_dir is not None:
        parser.error("--scan takes SRC_DIR alone; the report goes to standard output or -o")
    methods = None if args.method is None else [args.method]
    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:
            reports = dask_scan(args.src_dir, methods, args.weak, client)
    else:
        reports = scan_tree(args.src_dir, methods, args.weak, args.jobs)
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    try:
        for report in reports:
            out.write(json.dumps(report) + "\n")
    finally:
        if args.output:
            out.close()
    failed = [r for r in reports if "error" in r]
    for report in failed:
        print(f"quorvin.batch: {report['file']}: {report['error']}", file=sys.stderr)
    found = any(r.get("streams") for r in reports)
    return 0 if found and not failed else 1


def _jobs(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a number of threads of at least 1, got {text!r}")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m quorvin.batch",
        description="Compress (or, with --expand, expand) every file of a tree into another tree.")
    parser.add_argument("src_dir", metavar="SRC_DIR")
    parser.add_argument("dst_dir", metavar="DST_DIR", nargs="?")
    parser.add_argument("-m", "--method", type=str.lower,
                        choices=[m.name.lower() for m in quorvin.Method] + [AUTO],
                        help=f"the method; {AUTO} (with --expand) takes each file's from its suffix, or else from "
                             "what its bytes prove")
    parser.add_argument("-d", "--expand", action="store_true",
                        help="expand files, taking the method's suffix off their names")
    parser.add_argument("-f", "--force", action="store_true",
                        help="overwrite existing destination files; with --method auto, expand a file whose bytes "
                             "prove another method than its suffix's")
    parser.add_argument("-j", "--jobs", type=_jobs, default=None,
                        help="threads on this machine (default: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run as a Dask bag on the Dask cluster whose scheduler is at ADDRESS")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only errors")
    parser.add_argument("--scan", action="store_true",
                        help="report the streams inside each file as JSON Lines instead of converting")
    parser.add_argument("--weak", action="store_true", help="with --scan: also streams too short to be sure of")
    parser.add_argument("-o", "--output", metavar="REPORT", help="with --scan: the report's file")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.src_dir):
        parser.error(f"{args.src_dir} is not a folder")
    if args.scan:
        if args.method == AUTO:
            parser.error(f"--scan looks for every method or the one of -m, not {AUTO}")
        return _scan_main(args, parser)
    if args.weak or args.output:
        parser.error("--weak and -o go with --scan")
    if args.method is None:
        parser.error("the following arguments are required: -m/--method")
    if args.dst_dir is None:
        parser.error("the following arguments are required: DST_DIR")
    if os.path.abspath(args.src_dir) == os.path.abspath(args.dst_dir):
        parser.error("SRC_DIR and DST_DIR must differ")
    if args.method == AUTO and not args.expand:
        parser.error(f"--method {AUTO} is for --expand: files are compressed with a method")

    sources = sort_sources(plan(args.src_dir), args.method, args.expand)
    if not args.quiet:
        for relative in sources.skipped:
            print(f"quorvin.batch: {relative}: no {_as_method(args.method).suffix} suffix; skipped", file=sys.stderr)
    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:
            results = dask_convert(args.src_dir, args.dst_dir, args.method, args.expand, args.force, client,
                                   sources=sources)
    else:
        results = convert_tree(args.src_dir, args.dst_dir, args.method, args.expand, args.force, args.jobs,
                               sources)

    failed = 0
    total_in = total_out = 0
    for relative, size_in, size_out, error in results:
        if error:
            failed += 1
            print(f"quorvin.batch: {relative}: {error}", file=sys.stderr)
        else:
            total_in += size_in
            total_out += size_out
    if not args.quiet:
        print(f"{len(results) - failed} files converted, {failed} failed, {len(sources.skipped)} skipped: "
              f"{total_in} bytes -> {total_out} bytes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
