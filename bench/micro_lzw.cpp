// Micro-benchmark of the LZW codec on in-memory streams.
#include "lzw_calls.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzw)
