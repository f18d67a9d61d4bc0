// SPDX-License-Identifier: MIT
// The three methods behind the StreamCodec interface.
#include "libquorvin/stream_codec.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/observer.h"
#include "common/zeroed.h"
#include "lzari/lzari_codec.h"
#include "lzari/parallel_lzari.h"
#include "lzari/stream_end.h"
#include "lzss/lzss_codec.h"
#include "lzss/parallel_lzh.h"
#include "lzw/lzw_compressor.h"
#include "lzw/lzw_expander.h"

namespace quorvin::api {

namespace {

// The output of the block codecs: a block that is emptied in pieces and
// started over once all of it has been taken.
const uint8_t* pendingOf(OutputBlock& block, std::size_t& count)
{
    count = block.pending();
    return block.bytes + block.drained;
}

void takeFrom(OutputBlock& block, std::size_t count)
{
    block.drained += count;
    if (block.drained == block.filled) block.drained = block.filled = 0;
}

// The match finding of an LZH or LZARI compressor on workers: the input
// goes to the matcher, and the codec's coding pass runs on the calling
// thread; an input that ends too short for the workers is coded by the
// sequential code from the matcher's copy of it.
template <typename Matcher>
class ParallelMatching {
public:
    bool allocate(const ParallelSettings& settings)
    {
        if (settings.workers == 1 && settings.minimum != 0) return true;
        matcher_.reset(new (std::nothrow) Matcher);
        const std::size_t steps = settings.segmentSteps != 0 ? settings.segmentSteps : lzss::kSegmentSteps;
        if (matcher_ == nullptr || !matcher_->allocate(settings.workers, steps)) return false;
        matcher_->setParallelMinimum(settings.minimum);
        return true;
    }

    Matcher* matcher() { return matcher_.get(); }

    // Back to the calling thread, as a new codec: the matcher and its
    // workers go; the next stream's encoder sets up another if it wants.
    void clear()
    {
        matcher_.reset();
        shortWindow_ = InputWindow{};
        short_ = false;
    }

    // One run of the codec: sequential(window) codes a short input,
    // recorded() codes the recorded matches.
    template <typename Sequential, typename Recorded>
    CodecStatus run(InputWindow& in, Sequential sequential, Recorded recorded)
    {
        for (;;) {
            if (short_) return sequential(shortWindow_);
            matcher_->absorb(in);
            std::size_t count;
            if (const uint8_t* bytes = matcher_->shortInput(count)) {
                shortWindow_ = InputWindow{bytes, bytes + count, true};
                short_ = true;
                continue;
            }
            // Input first while a slot can take it, so that the workers
            // run ahead of the coding pass.
            if (in.available() == 0 && !in.ended && matcher_->wantsInput()) return CodecStatus::needInput;
            const CodecStatus status = recorded();
            if (status != CodecStatus::needInput) return status;
            // Every segment handed on is coded: more input is needed, or
            // a slot to take it.
            if (in.available() == 0 && !in.ended) return CodecStatus::needInput;
            matcher_->awaitSlot();
        }
    }

private:
    std::unique_ptr<Matcher> matcher_;
    InputWindow shortWindow_{};
    bool short_ = false;
};

// The codecs' states are zeroed allocations (common/zeroed.h): a codec made
// for a short input touches little of its tree, ring and output block.
class LzhCompressor final : public StreamCodec {
public:
    bool allocate(const ParallelSettings& settings) { return state_ != nullptr && parallel_.allocate(settings); }
    void clear() override
    {
        state_->tree = {};
        parallel_.clear();
    }
    void begin(uint64_t) override { lzss::beginCompression(*state_); }
    CodecStatus run(InputWindow& in) override
    {
        lzss::LzhState& state = *state_;
        lzss::LzhMatcher* matcher = parallel_.matcher();
        if (matcher == nullptr) return lzss::lzssCompress(state, in, observer_);
        return parallel_.run(
            in, [&](InputWindow& window) { return lzss::lzssCompress(state, window, observer_); },
            [&] { return lzss::lzssCompressRecorded(state, *matcher, observer_); });
    }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_->output, count); }
    void take(std::size_t count) override { takeFrom(state_->output, count); }

private:
    Zeroed<lzss::LzhState> state_ = makeZeroed<lzss::LzhState>();
    Observer observer_ = silentObserver();
    ParallelMatching<lzss::LzhMatcher> parallel_;
};

class LzhExpander final : public StreamCodec {
public:
    void clear() override { state_->tree = {}; }
    void begin(uint64_t) override { lzss::beginExpansion(*state_); }
    CodecStatus run(InputWindow& in) override { return lzss::lzssExpand(*state_, in); }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_->output, count); }
    void take(std::size_t count) override { takeFrom(state_->output, count); }
    bool ready() const { return state_ != nullptr; }

private:
    Zeroed<lzss::LzhState> state_ = makeZeroed<lzss::LzhState>();
};

// The LZARI coder spills a step's output into overflow when the block has
// no room left; overflow is taken before the block.
class LzariCompressor final : public StreamCodec {
public:
    bool allocate(const ParallelSettings& settings)
    {
        if (state_ == nullptr) return false;
        state_->sink = &sink_;
        state_->spillAt = sizeof state_->output.bytes;
        return parallel_.allocate(settings);
    }
    void clear() override
    {
        state_->tree = {};
        parallel_.clear();
    }
    void begin(uint64_t length) override
    {
        overflow_.clear();
        overflowTaken_ = 0;
        lzari::beginCompression(*state_, static_cast<uint32_t>(length));
    }
    CodecStatus run(InputWindow& in) override
    {
        lzari::LzariState& state = *state_;
        lzari::LzariMatcher* matcher = parallel_.matcher();
        if (matcher == nullptr) return lzari::lzariCompress(state, in, observer_);
        return parallel_.run(
            in, [&](InputWindow& window) { return lzari::lzariCompress(state, window, observer_); },
            [&] { return lzari::lzariCompressRecorded(state, *matcher, observer_); });
    }
    const uint8_t* pending(std::size_t& count) override
    {
        if (overflowTaken_ < overflow_.size()) {
            count = overflow_.size() - overflowTaken_;
            return overflow_.data() + overflowTaken_;
        }
        return pendingOf(state_->output, count);
    }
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
        takeFrom(state_->output, count);
    }

private:
    static void spill(OutputSink& sink, const uint8_t* bytes, std::size_t count)
    {
        auto* self = static_cast<LzariCompressor*>(sink.context);
        self->overflow_.insert(self->overflow_.end(), bytes, bytes + count);
    }

    Zeroed<lzari::LzariState> state_ = makeZeroed<lzari::LzariState>();
    Observer observer_ = silentObserver();
    OutputSink sink_{spill, this};
    std::vector<uint8_t> overflow_;
    std::size_t overflowTaken_ = 0;
    ParallelMatching<lzari::LzariMatcher> parallel_;
};

// The LZARI expander decodes only what the input's bits decide, and finds
// the end of its stream before the input's end when those bits decide it
// (lzari/stream_end.h). Its state and probes are made with it.
class LzariExpander final : public StreamCodec {
public:
    void clear() override { std::memset(parts_->state.tree.ringBuffer, 0, sizeof parts_->state.tree.ringBuffer); }
    void begin(uint64_t) override
    {
        lzari::beginExpansion(parts_->state);
        lzari::beginStreamEnd(parts_->end);
    }
    CodecStatus run(InputWindow& in) override
    {
        return lzari::lzariExpandStream(parts_->state, parts_->end, in, observer_);
    }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(parts_->state.output, count); }
    void take(std::size_t count) override { takeFrom(parts_->state.output, count); }
    uint64_t streamSize(uint64_t) const override { return lzari::expandedStreamSize(parts_->state); }
    bool ready() const { return parts_ != nullptr; }

private:
    struct Parts {
        lzari::LzariState state;
        lzari::StreamEnd end;
    };
    Zeroed<Parts> parts_ = makeZeroed<Parts>();
    Observer observer_ = silentObserver();
};

// The LZW codecs need their string table, allocated with the context: the
// compressor only its arrays by slot, the expander only those by code.
class LzwCodecBase : public StreamCodec {
public:
    ~LzwCodecBase() override { lzw::releaseStringTable(table_); }

protected:
    lzw::StringTable table_{};
    Observer observer_ = silentObserver();
};

class LzwCompressorCodec final : public LzwCodecBase {
public:
    bool allocate() { return state_ != nullptr && lzw::allocateCompressorTable(table_); }
    void clear() override {}
    void begin(uint64_t) override { lzw::beginCompression(*state_, table_); }
    CodecStatus run(InputWindow& in) override { return lzw::lzwCompress(*state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_->output, count); }
    void take(std::size_t count) override { takeFrom(state_->output, count); }

private:
    Zeroed<lzw::LzwCompressor> state_ = makeZeroed<lzw::LzwCompressor>();
};

class LzwExpanderCodec final : public LzwCodecBase {
public:
    bool allocate()
    {
        state_->checked = true;
        return lzw::allocateExpanderTable(table_);
    }
    void clear() override {}
    void begin(uint64_t) override { lzw::beginExpansion(*state_); }
    CodecStatus run(InputWindow& in) override { return lzw::lzwExpand(*state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return lzw::pendingOutput(*state_, count); }
    void take(std::size_t count) override { lzw::takeOutput(*state_, count); }
    uint64_t streamSize(uint64_t) const override { return lzw::expandedStreamSize(*state_); }

    bool ready() const { return state_ != nullptr; }

private:
    // Left uninitialised: begin() sets the registers, and the expander
    // reads no byte of its arrays that it has not written in this stream
    // (a code's string place is written when the code is defined, output
    // history before it is copied). Clearing its 300 KiB would cost more
    // than expanding a short stream.
    std::unique_ptr<lzw::LzwExpander> state_{new (std::nothrow) lzw::LzwExpander};
};

template <typename Codec>
std::unique_ptr<StreamCodec> makeLzw()
{
    std::unique_ptr<Codec> codec(new (std::nothrow) Codec());
    if (codec == nullptr || !codec->allocate()) return nullptr;
    return codec;
}

template <typename Codec>
std::unique_ptr<StreamCodec> makeMatching(const ParallelSettings& settings)
{
    std::unique_ptr<Codec> codec(new (std::nothrow) Codec());
    if (codec == nullptr || !codec->allocate(settings)) return nullptr;
    return codec;
}

}  // namespace

std::unique_ptr<StreamCodec> makeLzhCompressor(const ParallelSettings& settings)
{
    return makeMatching<LzhCompressor>(settings);
}

std::unique_ptr<StreamCodec> makeLzhExpander()
{
    std::unique_ptr<LzhExpander> codec(new (std::nothrow) LzhExpander());
    if (codec == nullptr || !codec->ready()) return nullptr;
    return codec;
}

std::unique_ptr<StreamCodec> makeLzariCompressor(const ParallelSettings& settings)
{
    return makeMatching<LzariCompressor>(settings);
}

std::unique_ptr<StreamCodec> makeLzariExpander()
{
    std::unique_ptr<LzariExpander> codec(new (std::nothrow) LzariExpander());
    if (codec == nullptr || !codec->ready()) return nullptr;
    return codec;
}

std::unique_ptr<StreamCodec> makeLzwCompressor(const ParallelSettings&)
{
    return makeLzw<LzwCompressorCodec>();
}

std::unique_ptr<StreamCodec> makeLzwExpander()
{
    std::unique_ptr<LzwExpanderCodec> codec(new (std::nothrow) LzwExpanderCodec());
    if (codec == nullptr || !codec->ready() || !codec->allocate()) return nullptr;
    return codec;
}

}  // namespace quorvin::api
