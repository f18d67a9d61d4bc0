// SPDX-License-Identifier: MIT
// Micro-benchmark of the LZW codec between buffers.
#include "fuzz_harness.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzw, QUORVIN_LZW)
