#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Python threads over many files: how quorvin.compress and decompress scale with a ThreadPoolExecutor.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py ../shared/corpus [--copies 4] [--rounds 3]

Reads every file of the folder once (copies times over, so that there are
more files than threads), then, for each method and each pool size,
compresses all of them and expands all of them with pool.map, and prints
the best of the rounds as a Markdown table: throughput in MB/s of input
(compress) or output (expand), the speed-up over one thread, and the cores
kept busy (CPU time of the process over wall time). The codecs release the
GIL, so the speed-up is bounded by the cores the machine gives and by the
largest files, not by the interpreter. Every round trip is checked.
"""

import argparse
import concurrent.futures
import os
import sys
import time

import quorvin


def load(folder, copies):
    files = []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            with open(os.path.join(root, name), "rb") as f:
                files.append(f.read())
    return files * copies


def best_time(function, rounds):
    """The shortest wall time of the rounds, and the CPU time of the process in that round over it."""
    best, busy = float("inf"), 0.0
    for _ in range(rounds):
        cpu = time.process_time()
        start = time.perf_counter()
        function()
        elapsed = time.perf_counter() - start
        if elapsed < best:
            best, busy = elapsed, (time.process_time() - cpu) / elapsed
    return best, busy


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus")
    parser.add_argument("--copies", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", default=None, help="pool sizes, comma-separated (default 1,2,4,8,cores)")
    args = parser.parse_args()

    files = load(args.corpus, args.copies)
    total = sum(map(len, files))
    cores = os.cpu_count() or 1
    sizes = sorted({int(t) for t in args.threads.split(",")} if args.threads else {1, 2, 4, 8, cores})
    load_average = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{len(files)} files, {total} bytes; {cores} cores, load average {load_average} before the run; "
          f"Python {sys.version.split()[0]}; best of {args.rounds} rounds\n")
    print("| method | threads | compress MB/s | speed-up | cores busy | expand MB/s | speed-up | cores busy |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for method in (quorvin.LZH, quorvin.LZARI, quorvin.LZW):
        packed = [quorvin.compress(data, method) for data in files]
        base = None
        for threads in sizes:
            with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
                compress_time, compress_busy = best_time(
                    lambda: list(pool.map(lambda d: quorvin.compress(d, method), files)), args.rounds)
                expand_time, expand_busy = best_time(
                    lambda: list(pool.map(lambda p: quorvin.decompress(p, method), packed)), args.rounds)
                assert list(pool.map(lambda p: quorvin.decompress(p, method), packed)) == files
            if base is None:
                base = (compress_time, expand_time)
            print(f"| {method.name} | {threads} | {total / compress_time / 1e6:.1f} | {base[0] / compress_time:.2f} "
                  f"| {compress_busy:.1f} | {total / expand_time / 1e6:.1f} | {base[1] / expand_time:.2f} "
                  f"| {expand_busy:.1f} |")


if __name__ == "__main__":
    main()
