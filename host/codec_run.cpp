// The block loops around the streaming encoder and decoder.
#include "codec_run.h"

#include <memory>
#include <vector>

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

std::string statusMessage(quorvin_status status)
{
    switch (status) {
    case QUORVIN_CORRUPT: return "corrupt input";
    case QUORVIN_TRUNCATED: return "truncated input";
    case QUORVIN_INPUT_TOO_LARGE: return "too large for lzari, which takes less than 4 GiB";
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
            fail(result, statusMessage(status));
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
                    fail(result, statusMessage(status));
                return result;
            }
            if (!emit(result, output, outBlock.data(), out.pos)) return result;
            finished = status == QUORVIN_STREAM_END;
        } while (op == QUORVIN_FINISH ? !finished : in.pos < in.size);
    }
    return result;
}

CodecResult expandStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress)
{
    CodecResult result;
    std::unique_ptr<quorvin_decoder, DecoderFree> decoder(quorvin_decoder_create(method));
    if (!decoder) {
        fail(result, "out of memory");
        return result;
    }
    std::vector<uint8_t> inBlock(kBlockSize), outBlock(kBlockSize);
    bool ended = false;
    bool atEnd = false;
    quorvin_in_buffer in{inBlock.data(), 0, 0};
    while (!ended) {
        std::string error;
        long count = source.read(inBlock.data(), inBlock.size(), error);
        if (count < 0) {
            fail(result, error);
            return result;
        }
        result.bytesIn += static_cast<uint64_t>(count);
        progress.update(result.bytesIn);
        atEnd = count == 0;
        quorvin_end_op op = atEnd ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        in = {inBlock.data(), static_cast<std::size_t>(count), 0};
        do {
            quorvin_out_buffer out{outBlock.data(), outBlock.size(), 0};
            std::size_t taken = in.pos;
            quorvin_status status = quorvin_decode(decoder.get(), &out, &in, op);
            if (status < 0) {
                fail(result, statusMessage(status));
                return result;
            }
            if (!emit(result, output, outBlock.data(), out.pos)) return result;
            ended = status == QUORVIN_STREAM_END;
            if (!ended && op == QUORVIN_FINISH && out.pos == 0 && in.pos == taken) {
                fail(result, statusMessage(QUORVIN_TRUNCATED));
                return result;
            }
        } while (!ended && (op == QUORVIN_FINISH || in.pos < in.size));
    }
    // The stream is complete; anything after it is trailing data.
    std::size_t unused = 0;
    quorvin_decoder_unused(decoder.get(), &unused);
    result.bytesIn = quorvin_decoder_stream_size(decoder.get());
    if (unused > 0 || in.pos < in.size) {
        result.trailingData = true;
    } else if (!atEnd) {
        std::string error;
        long count = source.read(inBlock.data(), 1, error);
        if (count < 0) {
            fail(result, error);
            return result;
        }
        result.trailingData = count > 0;
    }
    return result;
}

}  // namespace quorvin::host
