// Block-buffered byte input and output for the codecs' byte loops.
#include "byte_io.h"

namespace quorvin {

namespace {

uint8_t inputBlock[kBlockSize];

}  // namespace

uint8_t outputBlock[kBlockSize + kOutputSlack];

InputSpan refillInput(std::FILE* stream)
{
    std::size_t count = std::fread(inputBlock, 1, kBlockSize, stream);
    return {inputBlock, inputBlock + count, stream};
}

uint8_t* drainOutput(uint8_t* next, std::FILE* stream)
{
    std::fwrite(outputBlock, 1, static_cast<std::size_t>(next - outputBlock), stream);
    return outputBlock;
}

}  // namespace quorvin
