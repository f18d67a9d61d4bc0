// Entry function of the LZH library.
#include "quorvin/quorvin.h"

#include "entry_frame.h"
#include "lzss_codec.h"

namespace quorvin {

bool beginCall()
{
    resetRunStats();
    return true;
}

void convertOpenStreams(int32_t mode)
{
    if (mode == kModeCompress)
        lzss::lzssCompress();
    else
        lzss::lzssExpand();
    reportStreamFailures();
}

void endCall() {}

}  // namespace quorvin

extern "C" int32_t LZLZH(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(sourcePath, destinationPath, mode);
}
