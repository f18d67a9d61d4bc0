// Static state of the LZARI coder.
#include "arithmetic_coder.h"

namespace quorvin::lzari {

CoderState coder;
BitWriter bitWriter;
BitReader bitReader;

void resetCoder()
{
    coder = CoderState{0, kFullRange, 0, 0};
    bitWriter.bitWriterFirstUse = true;
    bitReader.bitReaderFirstUse = true;
}

}  // namespace quorvin::lzari
