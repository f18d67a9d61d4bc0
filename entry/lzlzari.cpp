// Entry function of the LZARI library. Read and write failures are fatal
// here, as they are inside the codec.
#include "quorvin/quorvin.h"

#include "arithmetic_coder.h"
#include "entry_frame.h"
#include "lzari_codec.h"

namespace quorvin {

bool beginCall()
{
    resetRunStats();
    lzari::resetCoder();
    return true;
}

void convertOpenStreams(int32_t mode)
{
    if (mode == kModeCompress)
        lzari::lzariCompress();
    else
        lzari::lzariExpand();
    requireSoundStreams();
}

void endCall() {}

}  // namespace quorvin

extern "C" int32_t LZLZARI(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    return quorvin::runEntry(sourcePath, destinationPath, mode);
}
