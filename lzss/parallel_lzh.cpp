// SPDX-License-Identifier: MIT
// LZH compression from recorded matches.
#include "lzss/parallel_lzh.h"

#include "lzss/group_writer.h"

namespace quorvin::lzss {

// Points a group writer at the free rest of the output block, has the matcher replay its recorded
// matches into it, and stores the new fill level whatever the status, so a later call appends.
CodecStatus lzssCompressRecorded(LzhState& state, LzhMatcher& matcher, Observer& observer)
{
    OutputBlock& block = state.output;
    GroupWriter writer{state.group, state.runStats, observer, block.bytes + block.filled, block.bytes + kBlockSize};
    const CodecStatus status = matcher.codeRecordedMatches(writer);
    if (status == CodecStatus::finished) {
        // An empty input gives 0 and so a false hadInput; one longer than kLzhMaxMatch gives
        // kLzhMaxMatch.
        state.run.startLength = static_cast<int32_t>(std::min<uint64_t>(matcher.absorbed(), kLzhMaxMatch));
        state.hadInput = state.run.startLength != 0;
        writer.finish();
    }
    block.filled = static_cast<std::size_t>(writer.out - block.bytes);
    return status;
}

}  // namespace quorvin::lzss
