// SPDX-License-Identifier: MIT
// Where a codec hands a full block of output in the middle of a step, for
// the rare step that can write more than its block has room for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvin {

// take receives bytes that are then the sink's; it may end the run's caller
// but never returns an error to the codec.
struct OutputSink {
    void (*take)(OutputSink& self, const uint8_t* bytes, std::size_t count);
    void* context;
};

}  // namespace quorvin
