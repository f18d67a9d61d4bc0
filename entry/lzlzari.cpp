// Entry function of the LZARI library.
#include "quorvin/quorvin.h"

#include "arithmetic_coder.h"
#include "entry_frame.h"
#include "lzari_codec.h"

extern "C" int32_t LZLZARI(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode)
{
    using namespace quorvin;
    resetRunStats();
    lzari::resetCoder();
    if (openCallStreams(sourcePath, destinationPath)) {
        if (mode == kModeCompress)
            lzari::lzariCompress();
        else
            lzari::lzariExpand();
        requireSoundStreams();
        closeCallStreams();
    }
    return kEntryResult;
}
