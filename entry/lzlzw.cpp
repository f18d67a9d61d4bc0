// Entry function of the LZW library, which allocates its string table for
// each call and hands the streams to its codec.
#include "quorvin/quorvin.h"

#include "code_stream.h"
#include "entry_frame.h"
#include "lzw_codec.h"
#include "string_table.h"

namespace quorvin {

bool beginCall()
{
    lzw::resetCodecState();
    if (lzw::allocateStringTable()) return true;
    std::printf("\nOut of memory\n");
    return false;
}

void convertOpenStreams(int32_t mode)
{
    lzw::maxCode = lzw::maxCodeOf(lzw::codeWidth);
    if (mode == kModeCompress) {
        lzw::lzwCompress(sourceStream, destinationStream);
    } else {
        lzw::codeWidth = lzw::kMinCodeWidth;
        lzw::lzwExpand(sourceStream, destinationStream);
    }
    reportStreamFailures();
}

void endCall()
{
    lzw::releaseStringTable();
}

}  // namespace quorvin

extern "C" int32_t LZLZW(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(sourcePath, destinationPath, mode);
}
