// SPDX-License-Identifier: MIT
// Micro-benchmark of the LZARI codec between buffers.
#include "fuzz_harness.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzari, QUORVIN_LZARI)
