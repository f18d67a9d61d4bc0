// SPDX-License-Identifier: MIT
// The block loops around the streaming encoder and decoder.
#include "host/codec_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/formats.h"
#include "host/platform.h"
#include "quorvin/quorvin.hpp"

namespace quorvin::host {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 17;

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

// The first bytes of an expansion's input, as far as a header reaches.
struct FirstBytes {
    static constexpr std::size_t kBytes = 8;
    uint8_t bytes[kBytes];
    std::size_t size = 0;

    void keep(const uint8_t* data, std::size_t count)
    {
        for (std::size_t i = 0; i < count && size < kBytes; ++i) bytes[size++] = data[i];
    }
};

// Fails result as truncated; within the first stream of a method whose
// header holds the length, with the length it announces.
void failTruncated(CodecResult& result, quorvin_method method, const quorvin_decoder& decoder, const FirstBytes& head)
{
    fail(result, statusMessage(QUORVIN_TRUNCATED, method));
    uint64_t announced = 0;
    if (quorvin_decoder_stream_count(&decoder) == 0 &&
        quorvin_expanded_size(method, head.bytes, head.size, &announced) == QUORVIN_OK)
        result.announced = announced;
}

}  // namespace

std::string statusMessage(quorvin_status status, quorvin_method method)
{
    // clang-format off
    switch (status) {
    case QUORVIN_CORRUPT: return "corrupt input";
    case QUORVIN_TRUNCATED: return "truncated input";
    case QUORVIN_INPUT_TOO_LARGE: return tooLargeFor(formatOf(method));
    case QUORVIN_LENGTH_MISMATCH: return "file size changed while it was read";
    case QUORVIN_OUT_OF_MEMORY: return "out of memory";
    case QUORVIN_THREAD_FAILED: return "a thread of -T could not be started; try fewer";
    default: return quorvin_status_string(status);
    }
    // clang-format on
}

namespace {

// Whether a compression that failed with status on threads threads may go
// on with one: its threads could not all be started, or their memory was
// short.
bool threadsFailed(quorvin_status status, unsigned threads)
{
    return threads != 1 && (status == QUORVIN_THREAD_FAILED || status == QUORVIN_OUT_OF_MEMORY);
}

// Compresses source into output on threads threads, the first skip bytes
// of the stream counted but not written (they went out before). A failure
// of the threads leaves the status in failedThreads when that is given.
CodecResult compressOnce(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress,
                         unsigned threads, uint64_t skip, quorvin_status* failedThreads)
{
    CodecResult result;
    EncoderPtr encoder(quorvin_encoder_create(method));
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
                if (failedThreads != nullptr && threadsFailed(status, threads)) *failedThreads = status;
                fail(result, statusMessage(status, method));
                return result;
            }
            const std::size_t sent = skip > result.bytesOut
                                         ? static_cast<std::size_t>(std::min<uint64_t>(skip - result.bytesOut, out.pos))
                                         : 0;
            result.bytesOut += sent;
            if (!emit(result, output, outBlock.data() + sent, out.pos - sent)) return result;
            finished = status == QUORVIN_STREAM_END;
        } while (op == QUORVIN_FINISH ? !finished : in.pos < in.size);
    }
    return result;
}

}  // namespace

CodecResult compressStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress,
                           unsigned threads)
{
    quorvin_status failedThreads = QUORVIN_OK;
    CodecResult result = compressOnce(method, source, output, progress, threads, 0, &failedThreads);
    std::string error;
    if (failedThreads == QUORVIN_OK || result.outputFailed || !source.rewind(error)) return result;
    // Every count of threads writes the same bytes: one thread starts
    // again from the first byte and writes what had not gone out.
    CodecResult again = compressOnce(method, source, output, progress, 1, result.bytesOut, nullptr);
    again.fellBack = true;
    return again;
}

namespace {

// Output held back in memory up to this size, beyond it in an unlinked
// temporary file.
constexpr std::size_t kHeldInMemory = std::size_t{64} << 20;

// Bytes held back, oldest first: in memory, or once they pass
// kHeldInMemory in a temporary file until they have all been released.
class HeldBytes {
public:
    ~HeldBytes()
    {
        if (fd_ >= 0) close(fd_);
    }

    std::size_t size() const { return memory_.size() + static_cast<std::size_t>(fileEnd_ - fileRead_); }

    bool hold(const uint8_t* data, std::size_t count, std::string& error)
    {
        if (fileEnd_ == fileRead_ && memory_.size() + count <= kHeldInMemory) {
            memory_.insert(memory_.end(), data, data + count);
            return true;
        }
        if (fd_ < 0 && !openFile(error)) return false;
        if (!memory_.empty()) {
            if (!append(memory_.data(), memory_.size(), error)) return false;
            memory_.clear();
        }
        return append(data, count, error);
    }

    // Hands the first count bytes to emit(bytes, size) and forgets them.
    template <typename Emit>
    bool release(std::size_t count, Emit emit, std::string& error)
    {
        if (fileEnd_ == fileRead_) {
            const bool ok = emit(memory_.data(), count);
            memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(count));
            return ok;
        }
        std::vector<uint8_t> block(std::size_t{1} << 17);
        while (count > 0) {
            const std::size_t n = std::min(count, block.size());
            const std::ptrdiff_t got = readAt(fd_, block.data(), n, fileRead_);
            if (got <= 0) {
                error = std::strerror(got < 0 ? errno : EIO);
                return false;
            }
            if (!emit(block.data(), static_cast<std::size_t>(got))) return false;
            fileRead_ += got;
            count -= static_cast<std::size_t>(got);
        }
        if (fileRead_ == fileEnd_) fileRead_ = fileEnd_ = 0;
        return true;
    }

private:
    bool openFile(std::string& error)
    {
        fd_ = openAnonymousFile();
        if (fd_ < 0) {
            error = std::string("cannot hold back output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    bool append(const uint8_t* data, std::size_t count, std::string& error)
    {
        while (count > 0) {
            const std::ptrdiff_t put = writeAt(fd_, data, count, fileEnd_);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                error = std::string("cannot hold back output: ") + std::strerror(errno);
                return false;
            }
            fileEnd_ += put;
            data += put;
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }

    std::vector<uint8_t> memory_;
    int fd_ = -1;
    std::int64_t fileRead_ = 0;
    std::int64_t fileEnd_ = 0;
};

// The output of an expansion. Once a first stream is whole, what follows
// may be more streams or data that is none: the output of the stream in
// progress is held back until it is whole, so that nothing past the whole
// streams is written.
class ExpansionOutput {
public:
    ExpansionOutput(CodecResult& result, OutputFile* output) : result_(result), output_(output) {}

    // Takes the next output of the decoder; releasable bytes of all output
    // from the start are known to come from whole streams.
    bool give(const uint8_t* data, std::size_t size, uint64_t releasable)
    {
        given_ += size;
        if (held_.size() == 0 && given_ <= releasable) return emit(result_, output_, data, size);
        std::string error;
        if (!held_.hold(data, size, error)) return fail(result_, error);
        return release(releasable);
    }

    // Sends on what is held up to releasable bytes of all output.
    bool release(uint64_t releasable)
    {
        const uint64_t released = given_ - held_.size();
        const uint64_t upTo = std::min<uint64_t>(releasable, given_);
        if (upTo <= released) return true;
        std::string error;
        const bool ok = held_.release(
            static_cast<std::size_t>(upTo - released),
            [&](const uint8_t* bytes, std::size_t count) { return emit(result_, output_, bytes, count); }, error);
        if (!ok && result_.ok) return fail(result_, error);
        return ok;
    }

private:
    CodecResult& result_;
    OutputFile* output_;
    uint64_t given_ = 0;
    HeldBytes held_;  // the last bytes given
};

// The output of the decoder's streams that may go out: all of it within
// the first stream, the whole streams' after it.
uint64_t releasable(const quorvin_decoder* decoder)
{
    return quorvin_decoder_stream_count(decoder) == 0 ? UINT64_MAX : quorvin_decoder_whole_output(decoder);
}

// The input of an expansion whose method marks no end (LZH): a source of up
// to kProvableInput bytes is read whole first, so that padding after its
// stream can be told by proof (quorvin_stream_end) and is not expanded.
class ProvenInput {
public:
    static constexpr std::size_t kProvableInput = std::size_t{64} << 20;

    explicit ProvenInput(SourceFile& source) : source_(source) {}

    bool prove(quorvin_method method, std::string& error)
    {
        std::vector<uint8_t> block(kBlockSize);
        for (;;) {
            const long count = source_.read(block.data(), block.size(), error);
            if (count < 0) return false;
            if (count == 0) break;
            early_.insert(early_.end(), block.data(), block.data() + count);
            if (early_.size() > kProvableInput) {
                earlyEnd_ = early_.size();
                return true;
            }
        }
        uint64_t end = early_.size();
        const quorvin_status status = quorvin_stream_end(method, early_.data(), early_.size(), &end);
        if (status < 0) {
            error = quorvin_status_string(status);
            return false;
        }
        earlyEnd_ = static_cast<std::size_t>(end);
        padding_ = early_.size() - earlyEnd_;
        whole_ = true;
        return true;
    }

    long read(uint8_t* buffer, std::size_t capacity, std::string& error)
    {
        if (earlyPos_ < earlyEnd_) {
            const std::size_t n = std::min(capacity, earlyEnd_ - earlyPos_);
            std::memcpy(buffer, early_.data() + earlyPos_, n);
            earlyPos_ += n;
            return static_cast<long>(n);
        }
        if (whole_) return 0;
        return source_.read(buffer, capacity, error);
    }

    uint64_t padding() const { return padding_; }

private:
    SourceFile& source_;
    std::vector<uint8_t> early_;
    std::size_t earlyPos_ = 0;
    std::size_t earlyEnd_ = 0;
    bool whole_ = false;  // early_ is all of the source
    uint64_t padding_ = 0;
};

}  // namespace

std::string trailingWarning(const CodecResult& result)
{
    if (result.padding != 0) return std::to_string(result.padding) + " bytes of padding after the stream ignored";
    return "trailing data after the stream ignored";
}

CodecResult expandStream(quorvin_method method, SourceFile& source, OutputFile* output, Progress& progress)
{
    CodecResult result;
    DecoderPtr decoder(quorvin_decoder_create(method));
    if (!decoder || quorvin_decoder_set_multistream(decoder.get(), 1) < 0) {
        fail(result, "out of memory");
        return result;
    }
    std::vector<uint8_t> inBlock(kBlockSize), outBlock(kBlockSize);
    ExpansionOutput sink(result, output);
    FirstBytes head;
    ProvenInput input(source);
    if ((formatOf(method).detects & QUORVIN_DETECTS_END) == 0) {
        std::string error;
        if (!input.prove(method, error)) {
            fail(result, error);
            return result;
        }
    }
    for (bool ended = false; !ended;) {
        std::string error;
        long count = input.read(inBlock.data(), inBlock.size(), error);
        if (count < 0) {
            fail(result, error);
            return result;
        }
        head.keep(inBlock.data(), static_cast<std::size_t>(count));
        progress.update(quorvin_decoder_stream_size(decoder.get()));
        const quorvin_end_op op = count == 0 ? QUORVIN_FINISH : QUORVIN_CONTINUE;
        quorvin_in_buffer in{inBlock.data(), static_cast<std::size_t>(count), 0};
        do {
            quorvin_out_buffer out{outBlock.data(), outBlock.size(), 0};
            std::size_t taken = in.pos;
            quorvin_status status = quorvin_decode(decoder.get(), &out, &in, op);
            if (status == QUORVIN_TRUNCATED) {
                failTruncated(result, method, *decoder, head);
                return result;
            }
            if (status < 0) {
                fail(result, statusMessage(status, method));
                return result;
            }
            if (!sink.give(outBlock.data(), out.pos, releasable(decoder.get()))) return result;
            if (status == QUORVIN_TRAILING_DATA) {
                if (!sink.release(quorvin_decoder_whole_output(decoder.get()))) return result;
                result.trailingData = true;
                quorvin_decoder_padding(decoder.get(), &result.padding);
                ended = true;
                break;
            }
            ended = status == QUORVIN_STREAM_END;
            if (!ended && op == QUORVIN_FINISH && out.pos == 0 && in.pos == taken) {
                failTruncated(result, method, *decoder, head);
                return result;
            }
        } while (!ended && (op == QUORVIN_FINISH || in.pos < in.size));
    }
    result.bytesIn = quorvin_decoder_stream_size(decoder.get());
    if (input.padding() != 0 && !result.trailingData) {
        result.trailingData = true;
        result.padding = input.padding();
    }
    return result;
}

}  // namespace quorvin::host
