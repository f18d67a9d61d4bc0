// PROVISIONAL: identification for the web build until libquorvin has its
// own. It knows only what the strict formats prove: an LZW stream that
// reaches its end code exactly at the end of the data, an LZARI stream whose
// header fits the data's size and whose coder's last bits end exactly at the
// end. Everything else, LZH included, is unknown. Replace it by the
// library's identification once that exists.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "quorvin/api.h"

namespace {

struct DecoderFree {
    void operator()(quorvin_decoder* d) const { quorvin_decoder_free(d); }
};

// The most an LZARI stream of compressed bytes can expand to: a 60-byte
// match costs the coder at least one bit.
constexpr uint64_t kLzariMostBytesPerBit = 60;

// Decodes all of src with method, throwing the output away, and tells
// whether the stream ended exactly at the end of src.
bool endsExactly(quorvin_method method, const uint8_t* src, size_t size)
{
    std::unique_ptr<quorvin_decoder, DecoderFree> decoder(quorvin_decoder_create(method));
    if (decoder == nullptr) return false;
    static uint8_t scratch[1 << 16];
    quorvin_in_buffer in{src, size, 0};
    for (;;) {
        quorvin_out_buffer out{scratch, sizeof scratch, 0};
        const quorvin_status status = quorvin_decode(decoder.get(), &out, &in, QUORVIN_FINISH);
        if (status == QUORVIN_STREAM_END) {
            size_t unused = 0;
            quorvin_decoder_unused(decoder.get(), &unused);
            return in.pos == in.size && unused == 0;
        }
        if (status != QUORVIN_OK) return false;
    }
}

}  // namespace

extern "C" {

// The method that wrote src (the whole file), or 0 when it cannot be told;
// the evidence goes into evidence as a line of text.
QUORVIN_EXPORT int quorvin_web_identify(const uint8_t* src, size_t size, char* evidence, size_t capacity)
{
    if (size >= 4 && endsExactly(QUORVIN_LZW, src, size)) {
        std::snprintf(evidence, capacity, "LZW stream ends with its end code at byte %zu of %zu", size, size);
        return QUORVIN_LZW;
    }
    uint64_t announced = 0;
    if (quorvin_lzari_expanded_size(src, size, &announced) == QUORVIN_OK && size > 4 &&
        announced <= (size - 4) * 8 * kLzariMostBytesPerBit && endsExactly(QUORVIN_LZARI, src, size)) {
        std::snprintf(evidence, capacity, "LZARI header %" PRIu64 " for %zu bytes, stream ends at the file's end",
                      announced, size);
        return QUORVIN_LZARI;
    }
    std::snprintf(evidence, capacity, "no LZW or LZARI stream ends at the end of these %zu bytes", size);
    return 0;
}

}  // extern "C"
