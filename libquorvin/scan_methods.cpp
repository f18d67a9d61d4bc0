// SPDX-License-Identifier: MIT
// The scanner's start tests and proofs, one per method.
//
// A stream whose format marks its end is proven as identification proves
// a file, started at the offset: the method's decoder expands the bytes
// from there to the stream's end, its encoder compresses the expansion
// again, and the encoder's whole output must be the bytes from the offset
// on. The stream is then exactly those bytes. An LZH stream has its ends
// searched in its codec (lzss/lzh_ends.h).
#include "libquorvin/scan_methods.h"

#include <algorithm>
#include <new>

#include "libquorvin/identify_probe.h"
#include "libquorvin/methods.h"
#include "lzari/lzari_start_filter.h"
#include "lzss/lzh_start_filter.h"
#include "lzw/lzw_start_filter.h"

namespace quorvin::api {

EndList::EndList(const std::vector<lzss::LzhEnd>& ends) : first_(ends.front())
{
    const lzss::LzhEnd& last = ends.back();
    if (last.end - first_.end > UINT32_MAX || last.expanded - first_.expanded > UINT32_MAX) {
        wide_ = ends;
        return;
    }
    steps_.reserve(ends.size() - 1);
    for (std::size_t i = 1; i < ends.size(); ++i)
        steps_.push_back({static_cast<uint32_t>(ends[i].end - first_.end),
                          static_cast<uint32_t>(ends[i].expanded - first_.expanded)});
}

std::size_t EndList::find(uint64_t end) const
{
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid].end < end)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < size() && (*this)[lo].end == end ? lo : size();
}

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 12;
constexpr std::size_t kScratch = std::size_t{1} << 16;

}  // namespace

struct ScanWorker {
    lzss::LzhStartFilter lzh;
    lzari::LzariStartFilter lzari;
    lzw::LzwStartFilter lzw;
    lzss::LzhEndSearch lzhEnds;
    // A decoder and an encoder per method, made when first needed.
    quorvin::DecoderPtr decoders[kMethodCount + 1];
    quorvin::EncoderPtr encoders[kMethodCount + 1];
    uint8_t expansion[kPiece];
    uint8_t reencoding[kScratch];
};

ScanWorkerPtr makeScanWorker()
{
    ScanWorkerPtr worker(new (std::nothrow) ScanWorker);
    if (worker == nullptr) return nullptr;
    lzss::initLzhStartFilter(worker->lzh);
    lzari::initLzariStartFilter(worker->lzari);
    lzw::initLzwStartFilter(worker->lzw);
    return worker;
}

void ScanWorkerFree::operator()(ScanWorker* worker) const
{
    delete worker;
}

namespace {

bool lzhMayStart(ScanWorker& w, const uint8_t* bytes, std::size_t size, uint64_t)
{
    return lzss::lzhMayStart(w.lzh, bytes, size, kLzhScan.sizes.least);
}

bool lzariMayStart(ScanWorker& w, const uint8_t* bytes, std::size_t size, uint64_t mostAnnounced)
{
    return lzari::lzariMayStart(w.lzari, bytes, size, mostAnnounced);
}

bool lzwMayStart(ScanWorker& w, const uint8_t* bytes, std::size_t size, uint64_t)
{
    return lzw::lzwMayStart(w.lzw, bytes, size, kLzwScan.sizes.least);
}

Proof proveLzh(ScanWorker& w, quorvin_method, const uint8_t* bytes, std::size_t size, std::vector<lzss::LzhEnd>& ends)
{
    const bool ranOut = lzss::findLzhEnds(w.lzhEnds, bytes, size, ends);
    if (ranOut) return Proof::needsMore;
    return ends.empty() ? Proof::none : Proof::stream;
}

// Compares what the encoder gave with the bytes from compared on; sets
// ranOut when they end first.
bool sameBytes(const uint8_t* given, std::size_t count, const uint8_t* bytes, std::size_t size, uint64_t& compared,
               bool& ranOut)
{
    if (count > size - compared) {
        ranOut = std::equal(bytes + compared, bytes + size, given);
        return false;
    }
    if (!std::equal(given, given + count, bytes + compared)) return false;
    compared += count;
    return true;
}

Proof proveMarkedEnd(ScanWorker& w, quorvin_method method, const uint8_t* bytes, std::size_t size,
                     std::vector<lzss::LzhEnd>& ends)
{
    ends.clear();
    auto& decoder = w.decoders[method];
    auto& encoder = w.encoders[method];
    if (decoder == nullptr) decoder.reset(quorvin_decoder_create(method));
    if (encoder == nullptr) encoder.reset(quorvin_encoder_create(method));
    if (decoder == nullptr || encoder == nullptr) throw std::bad_alloc();
    quorvin_decoder_reset(decoder.get());
    quorvin_encoder_reset(encoder.get());
    quorvin_in_buffer in{bytes, size, 0};
    bool ranOut = false;
    // A failure once the decoder has read every byte, or where the
    // re-encoding runs past them, may be the bytes' end.
    const auto failed = [&in, &ranOut] { return ranOut || in.pos == in.size ? Proof::needsMore : Proof::none; };
    const MethodRow& row = *methodRow(method);
    if (row.info.needs_length) {
        const std::optional<uint64_t> length = announcedSize(row, bytes, size);
        if (!length) return Proof::needsMore;
        if (quorvin_encoder_set_pledged_size(encoder.get(), *length) != QUORVIN_OK) return Proof::none;
    }
    uint64_t compared = 0;
    uint64_t expanded = 0;
    for (;;) {
        quorvin_out_buffer out{w.expansion, kPiece, 0};
        const quorvin_status status = quorvin_decode(decoder.get(), &out, &in, QUORVIN_FINISH);
        if (status < 0) return failed();
        expanded += out.pos;
        quorvin_in_buffer piece{w.expansion, out.pos, 0};
        while (piece.pos < piece.size) {
            quorvin_out_buffer coded{w.reencoding, kScratch, 0};
            if (quorvin_encode(encoder.get(), &coded, &piece, QUORVIN_CONTINUE) < 0) return Proof::none;
            if (!sameBytes(w.reencoding, coded.pos, bytes, size, compared, ranOut)) return failed();
        }
        if (status == QUORVIN_STREAM_END || status == QUORVIN_TRAILING_DATA) break;
        if (out.pos == 0 && in.pos == in.size) return Proof::needsMore;
    }
    quorvin_in_buffer none{nullptr, 0, 0};
    for (;;) {
        quorvin_out_buffer coded{w.reencoding, kScratch, 0};
        const quorvin_status status = quorvin_encode(encoder.get(), &coded, &none, QUORVIN_FINISH);
        if (status < 0) return Proof::none;
        if (!sameBytes(w.reencoding, coded.pos, bytes, size, compared, ranOut)) return failed();
        if (status == QUORVIN_STREAM_END) break;
    }
    ends.assign(1, lzss::LzhEnd{compared, expanded});
    return Proof::stream;
}

}  // namespace

// The sizes come from the coincidences measured in foreign data (machine
// code, compressed members, tables): no proven stream there reached them.
const ScanMethod kLzhScan{{32, 1024, 96, 1024}, lzhMayStart, proveLzh};
const ScanMethod kLzariScan{{32, 96, 96, 0}, lzariMayStart, proveMarkedEnd};
const ScanMethod kLzwScan{{16, 64, 24, 0}, lzwMayStart, proveMarkedEnd};

}  // namespace quorvin::api
