#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hand-made LZW seeds of fuzz/corpus/lzw_expand: code sequences
packed at the widths the expander reads them, each followed by the end
code and three zero codes, with no partial last byte."""
import os
import sys


class CodeWriter:
    def __init__(self):
        self.bits = []
        self.width, self.next_code, self.max_code = 9, 258, 511
        self.literal_next = True

    def code(self, c):
        self.bits += [(c >> (self.width - 1 - i)) & 1 for i in range(self.width)]
        if c == 257:
            return
        if self.literal_next:
            self.literal_next = False
        elif c == 256:
            self.width, self.next_code, self.max_code = 9, 258, 511
            self.literal_next = True
        elif self.next_code <= self.max_code:
            self.next_code += 1
            if self.next_code == self.max_code and self.width < 14:
                self.width += 1
                self.max_code = (1 << self.width) - 1

    def finish(self):
        for c in (257, 0, 0, 0):
            self.code(c)
        whole = len(self.bits) - len(self.bits) % 8
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2) for i in range(0, whole, 8))


SEEDS = {
    # Resets between strings, the last a string code right after one.
    'reset-codes': [97, 98, 258, 256, 99, 100, 258, 256, 101, 258],
    # Code 256 as the first code after a reset: a byte 0 with no string.
    'reset-then-code-256': [97, 98, 258, 256, 99, 256, 256, 100, 258, 259, 101],
    # A first code after a reset that is no byte, and a string built on it.
    'reset-first-code-table': [97, 98, 256, 300, 258, 259, 260, 261],
    # After a reset, a first code from the old table, then strings built on it.
    'reset-old-codes': [97, 98, 258, 256, 259, 99, 259, 258, 261, 100],
    # The longest string the decode stack holds, and one byte more.
    'string-4000': [97] + list(range(258, 4257)),
    'string-4001': [97] + list(range(258, 4258)),
    # A string whose last place has left the 64 KiB history.
    'string-left-history': [97, 98, 99] + list(range(260, 880)) + [258, 259],
}

if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/corpus/lzw_expand'
    for name, codes in SEEDS.items():
        w = CodeWriter()
        for c in codes:
            w.code(c)
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(w.finish())
