// Micro-benchmark of the LZARI codec on in-memory streams.
#include "lzari_calls.h"
#include "micro.h"

QUORVIN_MICRO_BENCHMARKS(lzari)
