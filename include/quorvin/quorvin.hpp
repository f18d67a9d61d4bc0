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
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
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
    explicit Encoder(Method method) : encoder_(quorvin_encoder_create(toC(method)))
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
    explicit Decoder(Method method) : decoder_(quorvin_decoder_create(toC(method)))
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

// What identification found: the method, or none, with its evidence.
struct Identification {
    std::optional<Method> method;
    quorvin_evidence evidence;
    std::string text;
};

inline Identification toIdentification(const quorvin_identification& r)
{
    Identification result{std::nullopt, r.evidence, r.text};
    if (r.method != 0) result.method = static_cast<Method>(r.method);
    return result;
}

// Identifies a file from its first bytes; fileSize is the whole file's
// size, or QUORVIN_SIZE_UNKNOWN when data may be only its start.
inline Identification identify(std::span<const uint8_t> data, uint64_t fileSize)
{
    quorvin_identification r;
    check(quorvin_identify(data.data(), data.size(), fileSize, &r));
    return toIdentification(r);
}

// Identifies a file given in pieces: update() returns true once more
// pieces cannot change the answer.
class Identifier {
public:
    Identifier() : identifier_(quorvin_identifier_create())
    {
        if (identifier_ == nullptr) throw Error(QUORVIN_OUT_OF_MEMORY);
    }
    ~Identifier() { quorvin_identifier_free(identifier_); }
    Identifier(const Identifier&) = delete;
    Identifier& operator=(const Identifier&) = delete;

    void reset() { check(quorvin_identifier_reset(identifier_)); }
    void setFileSize(uint64_t size) { check(quorvin_identifier_set_file_size(identifier_, size)); }
    bool update(std::span<const uint8_t> piece)
    {
        return check(quorvin_identifier_update(identifier_, piece.data(), piece.size())) == QUORVIN_STREAM_END;
    }
    Identification finish()
    {
        quorvin_identification r;
        check(quorvin_identifier_finish(identifier_, &r));
        return toIdentification(r);
    }

private:
    quorvin_identifier* identifier_;
};

}  // namespace quorvin
