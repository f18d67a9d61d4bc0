// LZW code stream state.
#include "code_stream.h"

namespace quorvin::lzw {

int32_t codeWidth;
uint32_t maxCode;
CodeWriter codeWriter;
CodeReader codeReader;

void resetCodeStream()
{
    codeWriter.writerFirstUse = true;
    codeWriter.segmentBytesOut = 0;
    codeReader.readerFirstUse = true;
    codeWidth = kMinCodeWidth;
}

}  // namespace quorvin::lzw
