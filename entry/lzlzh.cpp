// Entry function of the LZH library.
#include "quorvin/quorvin.h"

#include "entry_frame.h"
#include "lzss_codec.h"

extern "C" int32_t LZLZH(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    using namespace quorvin;
    resetRunStats();
    if (openCallStreams(sourcePath, destinationPath)) {
        if (mode == kModeCompress)
            lzss::lzssCompress();
        else
            lzss::lzssExpand();
        reportStreamFailures();
        closeCallStreams();
    }
    return kEntryResult;
}
