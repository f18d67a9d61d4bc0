"""Converts a whole tree of files: python -m quorvin.batch SRC_DIR DST_DIR --method M.

Every regular file below SRC_DIR is compressed into the same relative path
below DST_DIR with the method's suffix added (a.txt -> a.txt.lzw), or, with
--expand, expanded with the suffix taken off. Files stream through in pieces,
so their size is not bounded by memory, and each is written to a temporary
name beside its destination and renamed into place only when it is complete.

The work runs in parallel on one machine with a pool of threads (the codecs
release the GIL), or, with --scheduler ADDRESS, as a Dask bag on a Dask
cluster, for trees larger than one machine can convert in time; there SRC_DIR
and DST_DIR must be paths that every worker sees (a shared file system).
dask_convert() is the same job for use from Python.

Exit status: 0 when every file was converted, 1 when one failed (the others
are still converted), 2 for usage errors.
"""

import argparse
import concurrent.futures
import functools
import os
import shutil
import sys

import quorvin

_COPY_CHUNK = 1 << 20


def _as_method(method):
    if isinstance(method, str):
        try:
            return quorvin.Method[method.upper()]
        except KeyError:
            raise ValueError(f"unknown method {method!r}: expected 'lzh', 'lzari' or 'lzw'") from None
    return quorvin.Method(method)


def plan(src_dir):
    """The relative paths of the files to convert below src_dir, sorted.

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
    """The relative destination path of a source path."""
    suffix = "." + _as_method(method).name.lower()
    if not expand:
        return relative + suffix
    return relative[: -len(suffix)] if relative.endswith(suffix) and len(relative) > len(suffix) else relative


def convert_file(src_dir, dst_dir, relative, method, expand=False, force=False):
    """Converts one file; returns (relative path, bytes read, bytes written, error text or None).

    Never raises for a file that cannot be converted: the error is in the
    result, so that one bad file does not stop a batch.
    """
    method = _as_method(method)
    source = os.path.join(src_dir, relative)
    destination = os.path.join(dst_dir, destination_name(relative, method, expand))
    temporary = f"{destination}.{os.getpid()}.part"
    try:
        if not force and os.path.exists(destination):
            raise FileExistsError(f"{destination} exists (use --force to overwrite)")
        os.makedirs(os.path.dirname(destination) or ".", exist_ok=True)
        size = os.path.getsize(source)
        if expand:
            with quorvin.open(source, "rb", method) as reader, open(temporary, "wb") as writer:
                shutil.copyfileobj(reader, writer, _COPY_CHUNK)
        else:
            with open(source, "rb") as reader, quorvin.open(temporary, "wb", method, size=size) as writer:
                shutil.copyfileobj(reader, writer, _COPY_CHUNK)
        os.replace(temporary, destination)
        return relative, size, os.path.getsize(destination), None
    except (OSError, ValueError) as error:
        try:
            os.remove(temporary)
        except FileNotFoundError:
            pass
        return relative, 0, 0, f"{type(error).__name__}: {error}"


def convert_tree(src_dir, dst_dir, method, expand=False, force=False, jobs=None):
    """Converts every file below src_dir on this machine with a pool of threads.

    Returns the results of convert_file() in the order of plan().
    """
    paths = plan(src_dir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        convert = functools.partial(convert_file, src_dir, dst_dir, method=method, expand=expand, force=force)
        return list(pool.map(convert, paths))


def dask_bag(src_dir, dst_dir, method, expand=False, force=False, npartitions=None):
    """The conversion of the tree as a Dask bag of convert_file() results, not yet computed.

    The file list is made here; the files are read and written by the
    workers, which must see src_dir and dst_dir at the same paths.
    """
    import dask.bag

    paths = plan(src_dir)
    if not paths:
        return dask.bag.from_sequence([], npartitions=1)
    bag = dask.bag.from_sequence(paths, npartitions=npartitions or min(len(paths), 256))
    return bag.map(functools.partial(convert_file, src_dir, dst_dir, method=method, expand=expand, force=force))


def dask_convert(src_dir, dst_dir, method, expand=False, force=False, client=None, npartitions=None):
    """Converts the tree as a Dask bag and returns the results, like convert_tree().

    With client (a distributed.Client) the bag runs on its cluster, otherwise
    on Dask's default scheduler.
    """
    bag = dask_bag(src_dir, dst_dir, method, expand, force, npartitions)
    if client is not None:
        return client.compute(bag).result()
    return bag.compute()


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m quorvin.batch",
        description="Compress (or, with --expand, expand) every file of a tree into another tree.")
    parser.add_argument("src_dir", metavar="SRC_DIR")
    parser.add_argument("dst_dir", metavar="DST_DIR")
    parser.add_argument("-m", "--method", required=True, type=str.lower, choices=["lzh", "lzari", "lzw"])
    parser.add_argument("-d", "--expand", action="store_true",
                        help="expand files, taking the method's suffix off their names")
    parser.add_argument("-f", "--force", action="store_true", help="overwrite existing destination files")
    parser.add_argument("-j", "--jobs", type=int, default=None,
                        help="threads on this machine (default: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run as a Dask bag on the Dask cluster whose scheduler is at ADDRESS")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only errors")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.src_dir):
        parser.error(f"{args.src_dir} is not a folder")
    if os.path.abspath(args.src_dir) == os.path.abspath(args.dst_dir):
        parser.error("SRC_DIR and DST_DIR must differ")

    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:
            results = dask_convert(args.src_dir, args.dst_dir, args.method, args.expand, args.force, client)
    else:
        results = convert_tree(args.src_dir, args.dst_dir, args.method, args.expand, args.force, args.jobs)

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
        print(f"{len(results) - failed} files converted, {failed} failed: {total_in} bytes -> {total_out} bytes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
