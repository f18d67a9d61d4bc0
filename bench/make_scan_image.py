#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes an image for the scanner's benchmarks: SIZE MiB of other data
# (random bytes, text, 0x00 and 0xFF runs) with streams of each method made
# by the command at odd offsets between them, and a list of the streams
# planted (offset, end, method) beside it as IMAGE.planted.
#
#   bench/make_scan_image.py IMAGE SIZE_MIB [CORPUS_FILE...]
#
# QUORVIN names the command (default build/bin/quorvin). The streams come
# from a pool made once (each method, sources of 1 KB to 1 MB cut from the
# corpus files given, or from generated text), so that a GB takes a minute
# to write; every copy of a stream is found and proven on its own.
import os
import random
import subprocess
import sys

METHODS = ("lzh", "lzari", "lzw")
SOURCE_SIZES = (1000, 4000, 30000, 200000, 1000000)


def corpus_text(files, size):
    if not files:
        rng = random.Random(1)
        words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
                 for _ in range(2000)]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
        return bytes(out)
    out = bytearray()
    while len(out) < size:
        for name in files:
            with open(name, "rb") as f:
                out += f.read()
    return bytes(out)


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: bench/make_scan_image.py IMAGE SIZE_MIB [CORPUS_FILE...]")
    image, size = argv[1], int(argv[2]) << 20
    quorvin = os.environ.get("QUORVIN", os.path.join(os.path.dirname(__file__), "..", "build", "bin", "quorvin"))
    text = corpus_text(argv[3:], 4 << 20)
    rng = random.Random(7)
    pool = []
    for method in METHODS:
        for source_size in SOURCE_SIZES:
            start = rng.randrange(len(text) - source_size)
            source = text[start:start + source_size]
            if rng.random() < 0.3:
                source = rng.randbytes(source_size // 4) + source[source_size // 4:]
            stream = subprocess.run([quorvin, "-c", "-m", method], input=source, capture_output=True,
                                    check=True).stdout
            pool.append((method, stream))
    planted = []
    written = 0
    with open(image, "wb") as out:
        while written < size:
            kind = rng.randrange(4)
            length = rng.randint(1, 1 << 20) if rng.random() < 0.2 else rng.randint(1, 20000)
            if kind == 0:
                filler = rng.randbytes(length)
            elif kind == 1:
                start = rng.randrange(len(text) - length)
                filler = text[start:start + length]
            else:
                filler = (b"\x00" if kind == 2 else b"\xff") * length
            out.write(filler)
            written += len(filler)
            method, stream = rng.choice(pool)
            planted.append((written, written + len(stream), method))
            out.write(stream)
            written += len(stream)
    with open(image + ".planted", "w", encoding="utf-8") as f:
        for offset, end, method in planted:
            f.write(f"{offset} {end} {method}\n")
    print(f"{image}: {written} bytes, {len(planted)} streams")


if __name__ == "__main__":
    main(sys.argv)
