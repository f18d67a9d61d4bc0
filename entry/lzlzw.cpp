// Entry function of the LZW library.
#include "quorvin/quorvin.h"

#include "code_stream.h"
#include "entry_frame.h"
#include "lzw_codec.h"
#include "string_table.h"

extern "C" int32_t LZLZW(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    using namespace quorvin;
    lzw::resetCodecState();
    if (!lzw::allocateStringTable()) {
        std::printf("\nOut of memory\n");
        return kEntryResult;
    }
    if (openCallStreams(sourcePath, destinationPath)) {
        lzw::maxCode = lzw::maxCodeOf(lzw::codeWidth);
        if (mode == kModeCompress) {
            lzw::lzwCompress(sourceStream, destinationStream);
        } else {
            lzw::codeWidth = lzw::kMinCodeWidth;
            lzw::lzwExpand(sourceStream, destinationStream);
        }
        reportStreamFailures();
        closeCallStreams();
    }
    lzw::releaseStringTable();
    return kEntryResult;
}
