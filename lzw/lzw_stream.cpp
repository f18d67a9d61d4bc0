// SPDX-License-Identifier: MIT
// The LZW compressor and expander as StreamCodecs.
#include "lzw/lzw_stream.h"

#include <new>

#include "common/observer.h"
#include "common/zeroed.h"
#include "lzw/lzw_compressor.h"
#include "lzw/lzw_expander.h"
#include "lzw/string_table.h"

namespace quorvin::lzw {

namespace {

// The LZW codecs need their string table, allocated with the context: the
// compressor only its arrays by slot, the expander only those by code.
class LzwCodecBase : public StreamCodec {
public:
    ~LzwCodecBase() override { releaseStringTable(table_); }

protected:
    StringTable table_{};
    Observer observer_ = silentObserver();
};

class LzwCompressorCodec final : public LzwCodecBase {
public:
    bool allocate() { return state_ != nullptr && allocateCompressorTable(table_); }
    void clear() override {}
    void begin(uint64_t) override { beginCompression(*state_, table_); }
    CodecStatus run(InputWindow& in) override { return lzwCompress(*state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return blockPending(state_->output, count); }
    void take(std::size_t count) override { blockTake(state_->output, count); }

private:
    Zeroed<LzwCompressor> state_ = makeZeroed<LzwCompressor>();
};

class LzwExpanderCodec final : public LzwCodecBase {
public:
    bool allocate()
    {
        state_->checked = true;
        return allocateExpanderTable(table_);
    }
    void clear() override {}
    void begin(uint64_t) override { beginExpansion(*state_); }
    CodecStatus run(InputWindow& in) override { return lzwExpand(*state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return pendingOutput(*state_, count); }
    void take(std::size_t count) override { takeOutput(*state_, count); }
    uint64_t streamSize(uint64_t) const override { return expandedStreamSize(*state_); }

    bool ready() const { return state_ != nullptr; }

private:
    // Left uninitialised: begin() sets the registers, and the expander
    // reads no byte of its arrays that it has not written in this stream
    // (a code's string place is written when the code is defined, output
    // history before it is copied). Clearing its 300 KiB would cost more
    // than expanding a short stream.
    std::unique_ptr<LzwExpander> state_{new (std::nothrow) LzwExpander};
};

}  // namespace

std::unique_ptr<StreamCodec> makeLzwCompressor(const ParallelSettings&)
{
    std::unique_ptr<LzwCompressorCodec> codec(new (std::nothrow) LzwCompressorCodec());
    if (codec == nullptr || !codec->allocate()) return nullptr;
    return codec;
}

std::unique_ptr<StreamCodec> makeLzwExpander()
{
    std::unique_ptr<LzwExpanderCodec> codec(new (std::nothrow) LzwExpanderCodec());
    if (codec == nullptr || !codec->ready() || !codec->allocate()) return nullptr;
    return codec;
}

std::size_t lzwBound(std::size_t n)
{
    return scaledBound(n, 14, 14 * (n / 100 + 5), 0);
}

}  // namespace quorvin::lzw
