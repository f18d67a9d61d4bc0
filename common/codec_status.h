// SPDX-License-Identifier: MIT
// What a codec step loop tells its caller when it returns.
#pragma once

namespace quorvin {

enum class CodecStatus {
    finished,             // the run is complete; its output waits in the block
    needInput,            // the window does not hold what the next step needs
    needOutput,           // the output block is full: empty it and call again
    shortInput,      // the input ended inside a fixed-size header
    bufferExceeded,  // a step needs more than a fixed buffer of the codec holds
    corruptInput,    // input that the compressor cannot have written
    truncatedInput,  // a stream that ends before the end it marks
};

}  // namespace quorvin
