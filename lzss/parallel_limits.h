// SPDX-License-Identifier: MIT
// The figures of the parallel match finder that its users size and count
// by, without its threads and walks (lzss/parallel_matcher.h).
#pragma once

#include <cstddef>

namespace quorvin::lzss {

// The most workers a matcher runs.
constexpr int kMaxWorkers = 64;
// Steps per segment: large enough that a segment's trees keep their
// workers busy between barriers, small enough that four slots of bytes
// and records stay near 20 MiB. Tests take far smaller ones, to cross many
// segment ends.
constexpr std::size_t kSegmentSteps = std::size_t{1} << 20;
// The threads a coding pass runs beside the workers: the calling thread
// alone (LZH), or with the merging thread when the pass is staged, its
// coder handing the modelling to that thread (LZARI).
constexpr int kPlainPassThreads = 1;
constexpr int kStagedPassThreads = 2;

}  // namespace quorvin::lzss
