// The one table of libquorvin's methods: for each, the facts that
// quorvin_method_info publishes and what the contexts need to run it.
#pragma once

#include <cstddef>
#include <memory>

#include "libquorvin/stream_codec.h"
#include "quorvin/api.h"

namespace quorvin::api {

struct MethodRow {
    quorvin_method_info info;
    // The largest compressed size of an input of n bytes, for n up to
    // info.max_input.
    std::size_t (*compressBound)(std::size_t n);
    std::unique_ptr<StreamCodec> (*makeCompressor)(const ParallelSettings& settings);
    std::unique_ptr<StreamCodec> (*makeExpander)();
};

// The row of method, or null when it is none (any int value may come).
const MethodRow* methodRow(quorvin_method method);

}  // namespace quorvin::api
