// SPDX-License-Identifier: MIT
// LZARI compression from recorded matches.
#include "lzari/parallel_lzari.h"

#include "lzari/item_encoder.h"

namespace quorvin::lzari {

CodecStatus lzariCompressRecorded(LzariState& state, LzariMatcher& matcher, Observer& observer)
{
    return codeItems(state, observer, [&](ItemEncoder& items) {
        const CodecStatus status = matcher.codeRecordedMatches(items);
        // Set only at the end, when the absorbed count is final, and capped at the longest match:
        // 10 bytes absorbed give 10, while 1000 give 60.
        if (status == CodecStatus::finished)
            state.run.startLength = static_cast<int32_t>(std::min<uint64_t>(matcher.absorbed(), kLzariMaxMatch));
        return status;
    });
}

}  // namespace quorvin::lzari
