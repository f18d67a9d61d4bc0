// libquorvin for C++: RAII contexts over the C interface of
// quorvin/api.h, spans in and vectors out.
//
// Failures throw quorvin::Error, which carries the quorvin_status; a
// stream that ends with trailing data is no failure: expand() returns the
// stream's expansion and says through its trailing flag that more bytes
// followed. Everything is inline and calls only the C functions, so the
// library's ABI stays the C one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quorvin/api.h"

namespace quorvin {

enum class Method { lzh = QUORVIN_LZH, lzari = QUORVIN_LZARI, lzw = QUORVIN_LZW };

class Error : public std::runtime_error {
public:
    explicit Error(quorvin_status status) : std::runtime_error(quorvin_status_string(status)), status_(status) {}
    quorvin_status status() const noexcept { return status_; }

private:
    quorvin_status status_;
};

inline quorvin_method toC(Method method)
{
    return static_cast<quorvin_method>(method);
}

// Throws invalid argument for a value that is no method.
inline quorvin_method knownMethod(Method method)
{
    if (quorvin_method_info_get(toC(method)) == nullptr) throw Error(QUORVIN_INVALID_ARGUMENT);
    return toC(method);
}

// Throws for a failure; returns the status otherwise.
inline quorvin_status check(quorvin_status status)
{
    if (status < 0) throw Error(status);
    return status;
}

// A streaming encoder. encode() takes what it can of in and writes what
// fits into out, advancing both spans; it returns true once the stream is
// finished (only with finish set).
class Encoder {
public:
    explicit Encoder(Method method) : encoder_(quorvin_encoder_create(knownMethod(method)))
    {
        if (encoder_ == nullptr) throw Error(QUORVIN_OUT_OF_MEMORY);
    }
    ~Encoder() { quorvin_encoder_free(encoder_); }
    Encoder(Encoder&& other) noexcept : encoder_(std::exchange(other.encoder_, nullptr)) {}
    Encoder& operator=(Encoder&& other) noexcept
    {
        std::swap(encoder_, other.encoder_);
        return *this;
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void reset() { check(quorvin_encoder_reset(encoder_)); }
    void setPledgedSize(uint64_t size) { check(quorvin_encoder_set_pledged_size(encoder_, size)); }
    void setThreads(unsigned threads) { check(quorvin_encoder_set_threads(encoder_, threads)); }

    bool encode(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool finish)
    {
        quorvin_in_buffer i{in.data(), in.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        const quorvin_status status =
            check(quorvin_encode(encoder_, &o, &i, finish ? QUORVIN_FINISH : QUORVIN_CONTINUE));
        in = in.subspan(i.pos);
        out = out.subspan(o.pos);
        return status == QUORVIN_STREAM_END;
    }

    quorvin_encoder* get() const noexcept { return encoder_; }

private:
    quorvin_encoder* encoder_;
};

// A streaming decoder. decode() returns true once the stream has ended;
// input after its end is left in in.
class Decoder {
public:
    explicit Decoder(Method method) : decoder_(quorvin_decoder_create(knownMethod(method)))
    {
        if (decoder_ == nullptr) throw Error(QUORVIN_OUT_OF_MEMORY);
    }
    ~Decoder() { quorvin_decoder_free(decoder_); }
    Decoder(Decoder&& other) noexcept : decoder_(std::exchange(other.decoder_, nullptr)) {}
    Decoder& operator=(Decoder&& other) noexcept
    {
        std::swap(decoder_, other.decoder_);
        return *this;
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void reset() { check(quorvin_decoder_reset(decoder_)); }

    bool decode(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool finish)
    {
        quorvin_in_buffer i{in.data(), in.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        const quorvin_status status =
            check(quorvin_decode(decoder_, &o, &i, finish ? QUORVIN_FINISH : QUORVIN_CONTINUE));
        in = in.subspan(i.pos);
        out = out.subspan(o.pos);
        return status == QUORVIN_STREAM_END;
    }

    quorvin_decoder* get() const noexcept { return decoder_; }

private:
    quorvin_decoder* decoder_;
};

inline std::vector<uint8_t> compress(Method method, std::span<const uint8_t> data)
{
    std::vector<uint8_t> out(quorvin_compress_bound(toC(method), data.size()));
    std::size_t size = 0;
    check(quorvin_compress(toC(method), data.data(), data.size(), out.data(), out.size(), &size));
    out.resize(size);
    return out;
}

struct Expansion {
    std::vector<uint8_t> data;
    bool trailing;  // more bytes followed the stream
};

// Expands a whole stream, growing the output as it goes.
inline Expansion expand(Method method, std::span<const uint8_t> data)
{
    Decoder decoder(method);
    Expansion result{std::vector<uint8_t>(data.size() * 4 + 4096), false};
    std::span<const uint8_t> in = data;
    std::size_t used = 0;
    for (;;) {
        std::span<uint8_t> out(result.data.data() + used, result.data.size() - used);
        const std::size_t room = out.size();
        const bool ended = decoder.decode(in, out, true);
        used += room - out.size();
        if (ended) break;
        result.data.resize(result.data.size() * 2);
    }
    result.data.resize(used);
    result.trailing = !in.empty();
    return result;
}

}  // namespace quorvin
