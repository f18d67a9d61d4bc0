// The three methods behind the StreamCodec interface.
#include "libquorvin/stream_codec.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/observer.h"
#include "lzari/lzari_codec.h"
#include "lzss/lzss_codec.h"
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

class LzhCompressor final : public StreamCodec {
public:
    void clear() override { state_.tree = {}; }
    void begin(uint64_t) override { lzss::beginCompression(state_); }
    CodecStatus run(InputWindow& in) override { return lzss::lzssCompress(state_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_.output, count); }
    void take(std::size_t count) override { takeFrom(state_.output, count); }
    std::size_t stepInput() const override { return lzss::kLzhMaxMatch; }

private:
    lzss::LzhState state_{};
    Observer observer_ = silentObserver();
};

class LzhExpander final : public StreamCodec {
public:
    void clear() override { state_.tree = {}; }
    void begin(uint64_t) override { lzss::beginExpansion(state_); }
    CodecStatus run(InputWindow& in) override { return lzss::lzssExpand(state_, in); }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_.output, count); }
    void take(std::size_t count) override { takeFrom(state_.output, count); }
    std::size_t stepInput() const override { return lzss::kGroupCapacity; }

private:
    lzss::LzhState state_{};
};

// The LZARI coder spills a step's output into overflow when the block has
// no room left; overflow is taken before the block.
class LzariCompressor final : public StreamCodec {
public:
    LzariCompressor()
    {
        state_.sink = &sink_;
        state_.spillAt = sizeof state_.output.bytes;
    }
    void clear() override { state_.tree = {}; }
    void begin(uint64_t length) override
    {
        overflow_.clear();
        overflowTaken_ = 0;
        lzari::beginCompression(state_, static_cast<uint32_t>(length));
    }
    CodecStatus run(InputWindow& in) override { return lzari::lzariCompress(state_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override
    {
        if (overflowTaken_ < overflow_.size()) {
            count = overflow_.size() - overflowTaken_;
            return overflow_.data() + overflowTaken_;
        }
        return pendingOf(state_.output, count);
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
        takeFrom(state_.output, count);
    }
    std::size_t stepInput() const override { return lzari::kLzariMaxMatch; }

private:
    static void spill(OutputSink& sink, const uint8_t* bytes, std::size_t count)
    {
        auto* self = static_cast<LzariCompressor*>(sink.context);
        self->overflow_.insert(self->overflow_.end(), bytes, bytes + count);
    }

    lzari::LzariState state_{};
    Observer observer_ = silentObserver();
    OutputSink sink_{spill, this};
    std::vector<uint8_t> overflow_;
    std::size_t overflowTaken_ = 0;
};

// The LZARI decoder reads up to 17 bits beyond the bits of a stream, so
// before its input has ended it cannot decode the stream's last items. It
// then tries them twice on copies of its state, with every missing bit 0
// and with every missing bit 1: each step's choice only grows with the bits
// that follow, so when both reach the header's length with the same
// output, so does every continuation of the input, and the stream is
// complete without waiting for the finish. A copy is tried only once the
// header has at most kSpeculationReach bytes left, and once per new input;
// it gives up once it has read more missing bits than a whole stream's
// decoder ever reads past its end.
class LzariExpander final : public StreamCodec {
public:
    static constexpr uint64_t kSpeculationReach = kBlockSize;

    void clear() override { std::memset(state_->tree.ringBuffer, 0, sizeof state_->tree.ringBuffer); }
    void begin(uint64_t) override
    {
        lzari::beginExpansion(*state_);
        triedAt_ = UINT64_MAX;
    }
    CodecStatus run(InputWindow& in) override
    {
        const CodecStatus status = lzari::lzariExpand(*state_, in, observer_);
        if (status != CodecStatus::needInput || in.ended || !worthTrying(in)) return status;
        return completesWithout(in) ? CodecStatus::finished : status;
    }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_->output, count); }
    void take(std::size_t count) override { takeFrom(state_->output, count); }
    uint64_t streamSize(uint64_t) const override { return lzari::expandedStreamSize(*state_); }
    std::size_t stepInput() const override { return lzari::kHeaderSize + lzari::kItemInputBytes; }
    bool ready() const { return state_ != nullptr; }

private:
    bool worthTrying(const InputWindow& in)
    {
        const lzari::LzariState& s = *state_;
        // Tried with an empty block only, and not again while nothing new
        // came: the same bits taken, the same left.
        const uint64_t seen = s.reader.consumedBits * 131 + in.available();
        if (!s.headerRead || s.expandedCount >= s.headerLength || s.output.filled != 0 || seen == triedAt_)
            return false;
        triedAt_ = seen;
        return s.headerLength - s.expandedCount <= kSpeculationReach;
    }

    // Runs a copy of the state to its end on the window as if the input
    // ended there, the missing bits all equal to fill's.
    CodecStatus runToEnd(lzari::LzariState& copy, InputWindow in, uint8_t fill)
    {
        constexpr uint64_t kBitsPastAStream = lzari::kStartBits;
        lzari::copyExpansion(copy, *state_);
        const lzari::BitReader& r = state_->reader;
        copy.bitLimit = r.consumedBits + static_cast<uint64_t>(r.input.count) + 8 * uint64_t{in.available()} +
                        kBitsPastAStream;
        in.ended = true;
        in.fill = fill;
        Observer silent = silentObserver();
        lastWindow_ = in;
        const CodecStatus status = lzari::lzariExpand(copy, in, silent);
        lastWindow_ = in;
        return status;
    }

    bool completesWithout(InputWindow& in)
    {
        if (high_ == nullptr) high_.reset(new (std::nothrow) lzari::LzariState{});
        if (low_ == nullptr) low_.reset(new (std::nothrow) lzari::LzariState{});
        if (high_ == nullptr || low_ == nullptr) return false;
        if (runToEnd(*high_, in, 0xFF) != CodecStatus::finished) return false;
        const InputWindow after = lastWindow_;
        if (runToEnd(*low_, in, 0x00) != CodecStatus::finished) return false;
        const lzari::LzariState& a = *high_;
        const lzari::LzariState& b = *low_;
        if (a.expandedCount != b.expandedCount || a.reader.consumedBits != b.reader.consumedBits ||
            a.output.filled != b.output.filled ||
            std::memcmp(a.output.bytes, b.output.bytes, a.output.filled) != 0)
            return false;
        std::swap(state_, high_);
        state_->bitLimit = UINT64_MAX;
        in = after;
        in.ended = false;
        return true;
    }

    std::unique_ptr<lzari::LzariState> state_{new (std::nothrow) lzari::LzariState{}};
    // The two trial states, made at the first trial.
    std::unique_ptr<lzari::LzariState> high_;
    std::unique_ptr<lzari::LzariState> low_;
    uint64_t triedAt_ = UINT64_MAX;
    InputWindow lastWindow_{};
    Observer observer_ = silentObserver();
};

// The LZW codecs need their string table, allocated with the context.
class LzwCodecBase : public StreamCodec {
public:
    ~LzwCodecBase() override { lzw::releaseStringTable(table_); }
    bool allocate() { return lzw::allocateStringTable(table_); }

protected:
    lzw::StringTable table_{};
    Observer observer_ = silentObserver();
};

class LzwCompressorCodec final : public LzwCodecBase {
public:
    void clear() override {}
    void begin(uint64_t) override { lzw::beginCompression(state_, table_); }
    CodecStatus run(InputWindow& in) override { return lzw::lzwCompress(state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return pendingOf(state_.output, count); }
    void take(std::size_t count) override { takeFrom(state_.output, count); }
    std::size_t stepInput() const override { return 1; }

private:
    lzw::LzwCompressor state_{};
};

class LzwExpanderCodec final : public LzwCodecBase {
public:
    void clear() override {}
    void begin(uint64_t) override { lzw::beginExpansion(*state_); }
    CodecStatus run(InputWindow& in) override { return lzw::lzwExpand(*state_, table_, in, observer_); }
    const uint8_t* pending(std::size_t& count) override { return lzw::pendingOutput(*state_, count); }
    void take(std::size_t count) override { lzw::takeOutput(*state_, count); }
    uint64_t streamSize(uint64_t) const override { return lzw::expandedStreamSize(*state_); }
    bool tailCarriesData() const override { return false; }
    std::size_t stepInput() const override { return kTopUpBytes; }

    bool ready() const { return state_ != nullptr; }

private:
    std::unique_ptr<lzw::LzwExpander> state_{new (std::nothrow) lzw::LzwExpander{}};
};

template <typename Codec>
std::unique_ptr<StreamCodec> make()
{
    return std::unique_ptr<StreamCodec>(new (std::nothrow) Codec());
}

template <typename Codec>
std::unique_ptr<StreamCodec> makeLzw()
{
    std::unique_ptr<Codec> codec(new (std::nothrow) Codec());
    if (codec == nullptr || !codec->allocate()) return nullptr;
    return codec;
}

}  // namespace

bool validMethod(quorvin_method method)
{
    return method == QUORVIN_LZH || method == QUORVIN_LZARI || method == QUORVIN_LZW;
}

std::unique_ptr<StreamCodec> makeCompressor(quorvin_method method)
{
    switch (method) {
    case QUORVIN_LZH:
        return make<LzhCompressor>();
    case QUORVIN_LZARI:
        return make<LzariCompressor>();
    case QUORVIN_LZW:
        return makeLzw<LzwCompressorCodec>();
    case QUORVIN_METHOD_WIDTH_:
        break;
    }
    return nullptr;
}

std::unique_ptr<StreamCodec> makeExpander(quorvin_method method)
{
    switch (method) {
    case QUORVIN_LZH:
        return make<LzhExpander>();
    case QUORVIN_LZARI: {
        std::unique_ptr<LzariExpander> codec(new (std::nothrow) LzariExpander());
        if (codec == nullptr || !codec->ready()) return nullptr;
        return codec;
    }
    case QUORVIN_LZW: {
        std::unique_ptr<LzwExpanderCodec> codec(new (std::nothrow) LzwExpanderCodec());
        if (codec == nullptr || !codec->ready() || !codec->allocate()) return nullptr;
        return codec;
    }
    case QUORVIN_METHOD_WIDTH_:
        break;
    }
    return nullptr;
}

}  // namespace quorvin::api
