// The block loops around the streaming encoder and decoder.
#include "codec_run.h"

#include <memory>
#include <vector>

#include "formats.h"

namespace quorvin::host {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 17;

struct EncoderFree {
    void operator()(quorvin_encoder* encoder) const { quorvin_encoder_free(encoder); }
};
struct DecoderFree {
    void operator()(quorvin_decoder* decoder) const { quorvin_decoder_free(decoder); }
};

bool fail(CodecResult& result, std::string error, bool outputFailed = false)
{
    result.ok = false;
    result.error = std::move(error);
    result.outputFailed = outputFailed;
    return false;
}

bool emit(CodecResult& result, OutputFile* output, const uint8_t* data, std::size_t size)
{
    result.bytesOut += size;
    if (output == nullptr || size == 0) return true;
    std::string error;
    return output->write(data, size, error) || fail(result, error, true);
}

}  // namespace

std::string statusMessage(quorvin_status status, quorvin_method method)
{
    switch (status) {
    case QUORVIN_CORRUPT: return "corrupt input";
    case QUORVIN_TRUNCATED: return "truncated input";
    case QUORVIN_INPUT_TOO_LARGE: return tooLargeFor(formatOf(method));
    case QUORVIN_LENGTH_MISMATCH: return "file size changed while it was read";
    case QUORVIN_OUT_OF_MEMORY: return "out of memory";
    default: return quorvin_status_string(status);
    }
}

CodecResult compressStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress,
                           unsigned threads)
{
    CodecResult result;
    std::unique_ptr<quorvin_encoder, EncoderFree> encoder(quorvin_encoder_create(method));
    if (!encoder) {
        fail(result, "out of memory");
        return result;
    }
    quorvin_encoder_set_threads(encoder.get(), threads);
    if (source.hasSize()) {
        quorvin_status status = quorvin_encoder_set_pledged_size(encoder.get(), source.size());
        if (status < 0) {
            fail(result, statusMessage(status, method));
            return result;
        }
    }
    std::vector<uint8_t> inBlock(kBlockSize), outBlock(kBlockSize);
    for (bool finished = false; !finished;) {
        std::string error;
        long count = source.read(inBlock.data(), inBlock.size(), error);
        if (count < 0) {
            fail(result, error);
            return result;
        }
        result.bytesIn += static_cast<uint64_t>(count);
        progress.update(result.bytesIn);
        quorvin_end_op op = count == 0 ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        quorvin_in_buffer in{inBlock.data(), static_cast<std::size_t>(count), 0};
        do {
            quorvin_out_buffer out{outBlock.data(), outBlock.size(), 0};
            quorvin_status status = quorvin_encode(encoder.get(), &out, &in, op);
            if (status < 0) {
                // The library tells a worker that could not start as memory.
                if (status == QUORVIN_OUT_OF_MEMORY && threads > 1)
                    fail(result, "out of memory or out of threads; try fewer with -T");
                else
                    fail(result, statusMessage(status, method));
                return result;
            }
            if (!emit(result, output, outBlock.data(), out.pos)) return result;
            finished = status == QUORVIN_STREAM_END;
        } while (op == QUORVIN_FINISH ? !finished : in.pos < in.size);
    }
    return result;
}

namespace {

// The input of an expansion: the source's blocks, and after the end of a
// stream the bytes that follow it, which begin the next one.
class ExpansionInput {
public:
    explicit ExpansionInput(SourceFile& source) : source_(source), block_(kBlockSize) {}

    quorvin_in_buffer& buffer() { return in_; }
    // Whether the source has given all it holds.
    bool ended() const { return ended_; }
    uint64_t taken() const { return taken_; }

    // Reads the next block once the buffer is used up and the source has
    // more; false with the reason in error when the read fails.
    bool refill(std::string& error)
    {
        if (in_.pos < in_.size || ended_) return true;
        long count = source_.read(block_.data(), block_.size(), error);
        if (count < 0) return false;
        taken_ += static_cast<uint64_t>(count);
        ended_ = count == 0;
        in_ = {block_.data(), static_cast<std::size_t>(count), 0};
        return true;
    }

    // After the end of a stream: puts the bytes the decoder kept (unused)
    // in front of what the buffer has left.
    void keepAfterStream(const void* unused, std::size_t unusedSize)
    {
        const auto* kept = static_cast<const uint8_t*>(unused);
        const auto* rest = static_cast<const uint8_t*>(in_.src) + in_.pos;
        std::vector<uint8_t> next(kept, kept + unusedSize);
        next.insert(next.end(), rest, rest + (in_.size - in_.pos));
        carried_ = std::move(next);
        in_ = {carried_.data(), carried_.size(), 0};
    }

private:
    SourceFile& source_;
    std::vector<uint8_t> block_;
    std::vector<uint8_t> carried_;
    quorvin_in_buffer in_{nullptr, 0, 0};
    bool ended_ = false;
    uint64_t taken_ = 0;
};

// The output of an expansion: straight to the output for the first stream;
// for each later one held back until it proves a whole stream, so that
// data after the last stream adds nothing. A later stream that passes
// kHeldLimit before its end goes out, and then counts as a stream.
class ExpansionOutput {
public:
    static constexpr std::size_t kHeldLimit = std::size_t{1} << 20;

    ExpansionOutput(CodecResult& result, OutputFile* output) : result_(result), output_(output) {}

    void holdNextStream() { holding_ = true; }
    bool holding() const { return holding_; }

    bool give(const uint8_t* data, std::size_t size)
    {
        if (!holding_) return emit(result_, output_, data, size);
        held_.insert(held_.end(), data, data + size);
        return held_.size() <= kHeldLimit || release();
    }

    // The held stream is whole, or too long to be held: it goes out.
    bool release()
    {
        holding_ = false;
        bool ok = emit(result_, output_, held_.data(), held_.size());
        held_.clear();
        return ok;
    }

    void drop()
    {
        holding_ = false;
        held_.clear();
    }

private:
    CodecResult& result_;
    OutputFile* output_;
    bool holding_ = false;
    std::vector<uint8_t> held_;
};

// Expands one stream; returns QUORVIN_STREAM_END, a failed status, or
// QUORVIN_OK when the source could not be read (result.error says why)
// or the output took no more.
quorvin_status expandOne(quorvin_decoder* decoder, ExpansionInput& input, ExpansionOutput& output,
                         std::vector<uint8_t>& outBlock, Progress& progress, CodecResult& result)
{
    for (;;) {
        std::string error;
        if (!input.refill(error)) {
            fail(result, error);
            return QUORVIN_OK;
        }
        progress.update(input.taken());
        quorvin_in_buffer& in = input.buffer();
        const quorvin_end_op op = input.ended() ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        do {
            quorvin_out_buffer out{outBlock.data(), outBlock.size(), 0};
            std::size_t taken = in.pos;
            quorvin_status status = quorvin_decode(decoder, &out, &in, op);
            if (status < 0) return status;
            if (!output.give(outBlock.data(), out.pos)) return QUORVIN_OK;
            if (status == QUORVIN_STREAM_END) return status;
            if (op == QUORVIN_FINISH && out.pos == 0 && in.pos == taken) return QUORVIN_TRUNCATED;
        } while (op == QUORVIN_FINISH || in.pos < in.size);
    }
}

}  // namespace

CodecResult expandStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress)
{
    CodecResult result;
    std::unique_ptr<quorvin_decoder, DecoderFree> decoder(quorvin_decoder_create(method));
    if (!decoder) {
        fail(result, "out of memory");
        return result;
    }
    std::vector<uint8_t> outBlock(kBlockSize);
    ExpansionInput input(source);
    ExpansionOutput sink(result, output);
    for (;;) {
        quorvin_status status = expandOne(decoder.get(), input, sink, outBlock, progress, result);
        if (status == QUORVIN_OK) return result;
        if (status < 0 && sink.holding()) {
            // Bytes after the last whole stream that are no stream.
            sink.drop();
            result.trailingData = true;
            return result;
        }
        if (status < 0) {
            fail(result, statusMessage(status, method));
            return result;
        }
        if (sink.holding() && !sink.release()) return result;
        const uint64_t streamSize = quorvin_decoder_stream_size(decoder.get());
        result.bytesIn += streamSize;
        std::size_t unusedSize = 0;
        const void* unused = quorvin_decoder_unused(decoder.get(), &unusedSize);
        input.keepAfterStream(unused, unusedSize);
        std::string error;
        if (!input.refill(error)) {
            fail(result, error);
            return result;
        }
        if (input.buffer().pos == input.buffer().size) return result;
        // A stream that does not say where it ends (LZH) ends only with the
        // input; one that took nothing cannot be followed by another.
        if (!endsItself(formatOf(method)) || streamSize == 0 || quorvin_decoder_reset(decoder.get()) < 0) {
            result.trailingData = true;
            return result;
        }
        sink.holdNextStream();
    }
}

}  // namespace quorvin::host
