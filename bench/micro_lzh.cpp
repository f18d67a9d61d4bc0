// Micro-benchmark of the LZH codec on in-memory streams.
#include "lzh_calls.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzh)
