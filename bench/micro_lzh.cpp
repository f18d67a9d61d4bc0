// SPDX-License-Identifier: MIT
// Micro-benchmark of the LZH codec between buffers.
#include "fuzz_harness.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzh, QUORVIN_LZH)
