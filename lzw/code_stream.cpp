// LZW code stream state.
#include "code_stream.h"

namespace quorvin::lzw {

int32_t codeWidth;
uint32_t maxCode;
CodeWriter codeWriter;

void resetCodeStream()
{
    codeWriter.writerFirstUse = true;
    codeWriter.segmentBytesOut = 0;
    codeWidth = kMinCodeWidth;
}

}  // namespace quorvin::lzw
