// SPDX-License-Identifier: MIT
// The LZARI compressor and expander as StreamCodecs.
#include "lzari/lzari_stream.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/observer.h"
#include "common/output_sink.h"
#include "common/zeroed.h"
#include "lzari/lzari_codec.h"
#include "lzari/lzari_header.h"
#include "lzari/parallel_lzari.h"
#include "lzari/stream_end.h"
#include "lzss/parallel_matching.h"

namespace quorvin::lzari {

namespace {

// The LZARI coder spills a step's output into overflow when the block has
// no room left; overflow is taken before the block.
class LzariCompressor final : public StreamCodec {
public:
    // Must succeed before any other method runs: state_ may be null until it is checked here, and
    // the others dereference it unchecked.
    bool allocate(const ParallelSettings& settings)
    {
        if (state_ == nullptr) return false;
        // The state keeps a pointer to a member of this object, and sink_ itself holds this, so
        // the codec must stay at one address; the factory's heap allocation sees to that.
        state_->sink = &sink_;
        state_->spillAt = sizeof state_->output.bytes;
        return parallel_.allocate(settings);
    }
    // Empties the tree, ring included, because the recorded path gives the serial path's bits only
    // from an all-zero ring.
    void clear() override
    {
        state_->tree = {};
        parallel_.clear();
    }
    // The header has 4 bytes, so length must not exceed kLargestLength: the cast would keep just
    // its low 32 bits. Spilled bytes left from an earlier stream are dropped first, or they would
    // precede the new one.
    void begin(uint64_t length) override
    {
        overflow_.clear();
        overflowTaken_ = 0;
        beginCompression(*state_, static_cast<uint32_t>(length));
    }
    // Without a matcher the serial coder does all the work. Otherwise parallel_ receives both ways
    // of coding, and both continue the same state_.
    CodecStatus run(InputWindow& in) override
    {
        LzariState& state = *state_;
        LzariMatcher* matcher = parallel_.matcher();
        if (matcher == nullptr) return lzariCompress(state, in, observer_);
        return parallel_.run(
            in, [&](InputWindow& window) { return lzariCompress(state, window, observer_); },
            [&] { return lzariCompressRecorded(state, *matcher, observer_); });
    }
    // Shows one region at a time: while spilled bytes remain, count covers them alone, and the
    // block appears after they are taken. A later spill may reallocate the vector, so the pointer
    // does not outlast the next run.
    const uint8_t* pending(std::size_t& count) override
    {
        if (overflowTaken_ < overflow_.size()) {
            count = overflow_.size() - overflowTaken_;
            return overflow_.data() + overflowTaken_;
        }
        return blockPending(state_->output, count);
    }
    // Here count belongs to the region pending last showed and must not exceed it. With 10 spilled
    // bytes, taking 4 leaves 6 pending; taking those 6 resets the vector and index, and the next
    // call reaches the block.
    void take(std::size_t count) override
    {
        if (overflowTaken_ < overflow_.size()) {
            overflowTaken_ += count;
            if (overflowTaken_ == overflow_.size()) {
                overflow_.clear();
                overflowTaken_ = 0;
            }
            return;
        }
        blockTake(state_->output, count);
    }

private:
    static void spill(OutputSink& sink, const uint8_t* bytes, std::size_t count)
    {
        auto* self = static_cast<LzariCompressor*>(sink.context);
        self->overflow_.insert(self->overflow_.end(), bytes, bytes + count);
    }

    Zeroed<LzariState> state_ = makeZeroed<LzariState>();
    Observer observer_ = silentObserver();
    OutputSink sink_{spill, this};
    std::vector<uint8_t> overflow_;
    std::size_t overflowTaken_ = 0;
    lzss::ParallelMatching<LzariMatcher> parallel_;
};

// The LZARI expander decodes only what the input's bits decide, and finds
// the end of its stream before the input's end when those bits decide it
// (lzari/stream_end.h). Its state and probes are made with it.
class LzariExpander final : public StreamCodec {
public:
    void clear() override { std::memset(parts_->state.tree.ringBuffer, 0, sizeof parts_->state.tree.ringBuffer); }
    // The length goes unused, since the expander reads it from the stream's header.
    void begin(uint64_t) override
    {
        beginExpansion(parts_->state);
        beginStreamEnd(parts_->end);
    }
    CodecStatus run(InputWindow& in) override { return lzariExpandStream(parts_->state, parts_->end, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return blockPending(parts_->state.output, count); }
    void take(std::size_t count) override { blockTake(parts_->state.output, count); }
    uint64_t streamSize(uint64_t) const override { return expandedStreamSize(parts_->state); }
    bool ready() const { return parts_ != nullptr; }

private:
    // One allocation holds both, so ready needs a single null check.
    struct Parts {
        LzariState state;
        StreamEnd end;
    };
    Zeroed<Parts> parts_ = makeZeroed<Parts>();
    Observer observer_ = silentObserver();
};

}  // namespace

std::unique_ptr<StreamCodec> makeLzariCompressor(const ParallelSettings& settings)
{
    // The nothrow form covers only the object itself; its state is allocated separately, hence the
    // second check.
    std::unique_ptr<LzariCompressor> codec(new (std::nothrow) LzariCompressor());
    if (codec == nullptr || !codec->allocate(settings)) return nullptr;
    return codec;
}

std::unique_ptr<StreamCodec> makeLzariExpander()
{
    std::unique_ptr<LzariExpander> codec(new (std::nothrow) LzariExpander());
    if (codec == nullptr || !codec->ready()) return nullptr;
    return codec;
}

std::size_t lzariBound(std::size_t n)
{
    // For example, 8 literals need at most 8 * 17 + 2 = 138 bits, which is 18 bytes padded and 22
    // with the header.
    return n == 0 ? kHeaderSize : scaledBound(n, 17, 2, kHeaderSize);
}

uint64_t announcedLength(const uint8_t* header)
{
    return readHeader(header);
}

}  // namespace quorvin::lzari
