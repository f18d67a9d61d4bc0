// Micro-benchmark of the LZARI codec on in-memory streams.
#include "fuzz_harness.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzari)
