// SPDX-License-Identifier: MIT
// The LZH compressor and expander as StreamCodecs.
#include "lzss/lzh_stream.h"

#include <new>

#include "common/observer.h"
#include "common/zeroed.h"
#include "lzss/lzss_codec.h"
#include "lzss/parallel_lzh.h"
#include "lzss/parallel_matching.h"

namespace quorvin::lzss {

namespace {

// The codecs' states are zeroed allocations (common/zeroed.h): a codec made
// for a short input touches little of its tree, ring and output block.
class LzhCompressor final : public StreamCodec {
public:
    // The state is allocated by the member initializer, which may leave it null; the other methods
    // dereference it unchecked, so this must have returned true before any of them runs.
    bool allocate(const ParallelSettings& settings) { return state_ != nullptr && parallel_.allocate(settings); }
    void clear() override
    {
        state_->tree = {};
        parallel_.clear();
    }
    // The length is ignored because the format has no header to hold it. The tree is left as it
    // is; only clear resets it.
    void begin(uint64_t) override { beginCompression(*state_); }
    CodecStatus run(InputWindow& in) override
    {
        LzhState& state = *state_;
        LzhMatcher* matcher = parallel_.matcher();
        if (matcher == nullptr) return lzssCompress(state, in, observer_);
        // Both callbacks code into the same state, so groups and output continue unbroken whether
        // matches are searched in place or taken from the matcher's records.
        return parallel_.run(
            in, [&](InputWindow& window) { return lzssCompress(state, window, observer_); },
            [&] { return lzssCompressRecorded(state, *matcher, observer_); });
    }
    const uint8_t* pending(std::size_t& count) override { return blockPending(state_->output, count); }
    void take(std::size_t count) override { blockTake(state_->output, count); }

private:
    Zeroed<LzhState> state_ = makeZeroed<LzhState>();
    Observer observer_ = silentObserver();
    ParallelMatching<LzhMatcher> parallel_;
};

class LzhExpander final : public StreamCodec {
public:
    // beginExpansion refills only the first 4078 ring bytes with spaces; the last 18 keep the
    // previous stream's bytes unless reset here.
    void clear() override { state_->tree = {}; }
    void begin(uint64_t) override { beginExpansion(*state_); }
    CodecStatus run(InputWindow& in) override { return lzssExpand(*state_, in); }
    const uint8_t* pending(std::size_t& count) override { return blockPending(state_->output, count); }
    void take(std::size_t count) override { blockTake(state_->output, count); }
    bool ready() const { return state_ != nullptr; }

private:
    Zeroed<LzhState> state_ = makeZeroed<LzhState>();
};

}  // namespace

std::unique_ptr<StreamCodec> makeLzhCompressor(const ParallelSettings& settings)
{
    std::unique_ptr<LzhCompressor> codec(new (std::nothrow) LzhCompressor());
    // On failure the unique_ptr frees the codec with whatever it had already allocated.
    if (codec == nullptr || !codec->allocate(settings)) return nullptr;
    return codec;
}

std::unique_ptr<StreamCodec> makeLzhExpander()
{
    std::unique_ptr<LzhExpander> codec(new (std::nothrow) LzhExpander());
    if (codec == nullptr || !codec->ready()) return nullptr;
    return codec;
}

std::size_t lzhBound(std::size_t n)
{
    // Eight literals and their flag byte make 9 bytes. A started group pays a whole flag byte, so
    // 9 literals take 11.
    return scaledBound(n, 9, 0, 0);
}

}  // namespace quorvin::lzss
