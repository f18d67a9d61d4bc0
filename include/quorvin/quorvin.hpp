// SPDX-License-Identifier: MIT
// libquorvin for C++: RAII contexts over the C interface of
// quorvin/api.h, spans in and vectors out.
//
// Failures throw quorvin::Error, which carries the quorvin_status and, from
// expand(), the output given before the failure; no other exception leaves
// these calls (memory that cannot be had is Error(QUORVIN_OUT_OF_MEMORY)).
// Whole streams followed by bytes that are none is no failure: expand()
// returns the whole streams' expansion and says through its trailing flag
// that more bytes followed. Everything is inline and calls only the C
// functions, so the library's ABI stays the C one.
#pragma once

// The header takes std::span and more of C++20; quorvin/api.h alone is C89
// and C++98. (MSVC says its standard in _MSVC_LANG.)
#if defined(_MSVC_LANG)
#define QUORVIN_CPLUSPLUS _MSVC_LANG
#else
#define QUORVIN_CPLUSPLUS __cplusplus
#endif
#if QUORVIN_CPLUSPLUS < 202002L
#error "quorvin/quorvin.hpp needs C++20: -std=c++20, or CMake's Quorvin::quorvin, which asks for it"
#endif
#undef QUORVIN_CPLUSPLUS

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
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
    explicit Error(quorvin_status status, std::vector<uint8_t> output = {})
        : std::runtime_error(quorvin_status_string(status)),
          status_(status),
          output_(keep(std::move(output)))
    {
    }
    quorvin_status status() const noexcept { return status_; }
    // What expand() gave before it failed (empty from the other calls).
    const std::vector<uint8_t>& output() const noexcept
    {
        static const std::vector<uint8_t> none;
        return output_ != nullptr ? *output_ : none;
    }

private:
    // Shared, so that copying the error cannot fail; dropped when even
    // that cannot be had.
    static std::shared_ptr<const std::vector<uint8_t>> keep(std::vector<uint8_t>&& output) noexcept
    {
        if (output.empty()) return nullptr;
        try {
            return std::make_shared<const std::vector<uint8_t>>(std::move(output));
        } catch (...) {
            return nullptr;
        }
    }

    quorvin_status status_;
    std::shared_ptr<const std::vector<uint8_t>> output_;
};

// Owners of the C contexts, for code that calls the C functions itself:
// each frees its context with the context's own function.
struct ContextFree {
    void operator()(quorvin_encoder* encoder) const noexcept { quorvin_encoder_free(encoder); }
    void operator()(quorvin_decoder* decoder) const noexcept { quorvin_decoder_free(decoder); }
    void operator()(quorvin_identifier* identifier) const noexcept { quorvin_identifier_free(identifier); }
    void operator()(quorvin_scanner* scanner) const noexcept { quorvin_scanner_free(scanner); }
};
using EncoderPtr = std::unique_ptr<quorvin_encoder, ContextFree>;
using DecoderPtr = std::unique_ptr<quorvin_decoder, ContextFree>;
using IdentifierPtr = std::unique_ptr<quorvin_identifier, ContextFree>;
// Experimental, as the scanner is.
using ScannerPtr = std::unique_ptr<quorvin_scanner, ContextFree>;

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

    void reset() { check(quorvin_encoder_reset(get())); }
    void setPledgedSize(uint64_t size) { check(quorvin_encoder_set_pledged_size(get(), size)); }
    void setThreads(unsigned threads) { check(quorvin_encoder_set_threads(get(), threads)); }

    bool encode(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool finish)
    {
        quorvin_in_buffer i{in.data(), in.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        const quorvin_status status = quorvin_encode(get(), &o, &i, finish ? QUORVIN_FINISH : QUORVIN_CONTINUE);
        in = in.subspan(i.pos);
        out = out.subspan(o.pos);
        return check(status) == QUORVIN_STREAM_END;
    }

    quorvin_encoder* get() const noexcept { return encoder_.get(); }

private:
    EncoderPtr encoder_;
};

// A streaming decoder. decode() returns true once the stream has ended
// (with setMultistream, once the input ends after whole streams); input
// after its end is left in in.
class Decoder {
public:
    explicit Decoder(Method method) : decoder_(quorvin_decoder_create(knownMethod(method)))
    {
        if (decoder_ == nullptr) throw Error(QUORVIN_OUT_OF_MEMORY);
    }

    void reset() { check(quorvin_decoder_reset(get())); }
    void setMultistream(bool enable) { check(quorvin_decoder_set_multistream(get(), enable ? 1 : 0)); }

    bool decode(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool finish)
    {
        return decodeStatus(in, out, finish) != QUORVIN_OK;
    }

    // decode() that tells the status: QUORVIN_OK, QUORVIN_STREAM_END or
    // QUORVIN_TRAILING_DATA.
    quorvin_status decodeStatus(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool finish)
    {
        quorvin_in_buffer i{in.data(), in.size(), 0};
        quorvin_out_buffer o{out.data(), out.size(), 0};
        const quorvin_status status = quorvin_decode(get(), &o, &i, finish ? QUORVIN_FINISH : QUORVIN_CONTINUE);
        // The spans advance also when it fails: out then ends where the
        // failure came.
        in = in.subspan(i.pos);
        out = out.subspan(o.pos);
        return check(status);
    }

    quorvin_decoder* get() const noexcept { return decoder_.get(); }

private:
    DecoderPtr decoder_;
};

inline std::vector<uint8_t> compress(Method method, std::span<const uint8_t> data)
{
    try {
        std::vector<uint8_t> out(quorvin_compress_bound(knownMethod(method), data.size()));
        std::size_t size = 0;
        check(quorvin_compress(toC(method), data.data(), data.size(), out.data(), out.size(), &size));
        out.resize(size);
        return out;
    } catch (const std::bad_alloc&) {
        throw Error(QUORVIN_OUT_OF_MEMORY);
    }
}

struct Expansion {
    std::vector<uint8_t> data;
    bool trailing;  // bytes that are no whole stream followed the whole streams
};

// Expands the whole streams that data holds, as quorvin_expand does,
// growing the output as the decoder fills it (from 64 KiB, doubled when
// full: memory follows the expansion, never the input's size), to at most
// maxSize bytes: more is Error(QUORVIN_DST_TOO_SMALL), with the first
// maxSize bytes in output().
inline Expansion expand(Method method, std::span<const uint8_t> data, std::size_t maxSize = SIZE_MAX)
{
    Expansion result{{}, false};
    std::size_t used = 0;
    try {
        Decoder decoder(method);
        decoder.setMultistream(true);
        result.data.resize(std::min<std::size_t>(maxSize, std::size_t{1} << 16));
        // A stream without an end mark (LZH) that padding follows ends by proof.
        uint64_t streamEnd = data.size();
        check(quorvin_stream_end(toC(method), data.data(), data.size(), &streamEnd));
        std::span<const uint8_t> in = data.first(static_cast<std::size_t>(streamEnd));
        for (;;) {
            std::span<uint8_t> out(result.data.data() + used, result.data.size() - used);
            const std::size_t room = out.size();
            quorvin_status status;
            try {
                status = decoder.decodeStatus(in, out, true);
            } catch (Error& error) {
                result.data.resize(used + room - out.size());
                throw Error(error.status(), std::move(result.data));
            }
            used += room - out.size();
            if (status == QUORVIN_TRAILING_DATA) {
                result.data.resize(static_cast<std::size_t>(quorvin_decoder_whole_output(decoder.get())));
                result.trailing = true;
                return result;
            }
            if (status == QUORVIN_STREAM_END) break;
            if (used == maxSize) {
                // What passes the limit after whole streams may come of
                // bytes that are no stream, which is trailing data:
                // decoding on into scratch tells.
                const uint64_t whole = quorvin_decoder_whole_output(decoder.get());
                if (quorvin_decoder_stream_count(decoder.get()) != 0 && whole <= maxSize) {
                    uint8_t scratch[4096];
                    while (status == QUORVIN_OK) {
                        std::span<uint8_t> rest(scratch);
                        status = decoder.decodeStatus(in, rest, true);
                    }
                    if (status == QUORVIN_TRAILING_DATA && quorvin_decoder_whole_output(decoder.get()) <= maxSize) {
                        result.data.resize(static_cast<std::size_t>(quorvin_decoder_whole_output(decoder.get())));
                        result.trailing = true;
                        return result;
                    }
                }
                result.data.resize(used);
                throw Error(QUORVIN_DST_TOO_SMALL, std::move(result.data));
            }
            const std::size_t grown = result.data.size() <= maxSize / 2 ? result.data.size() * 2 : maxSize;
            result.data.resize(grown);
        }
        result.data.resize(used);
        result.trailing = streamEnd < data.size();
        return result;
    } catch (const std::bad_alloc&) {
        result.data.resize(std::min(used, result.data.size()));
        throw Error(QUORVIN_OUT_OF_MEMORY, std::move(result.data));
    }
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
