// The input of a context between calls: the bytes a codec has not taken
// yet, topped up from each call's input buffer, with the last kKeptBehind
// bytes it has taken kept in front of them, so that a decoder can give
// back bytes it looked ahead at past the end of its stream.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/byte_window.h"
#include "quorvin/api.h"

namespace quorvin::api {

class InputStage {
public:
    static constexpr std::size_t kCapacity = kBlockSize;
    static constexpr std::size_t kKeptBehind = 64;

    bool allocate()
    {
        bytes_.reset(new (std::nothrow) uint8_t[kCapacity]);
        return bytes_ != nullptr;
    }

    void clear()
    {
        next_ = end_ = 0;
        offset_ = 0;
    }

    // Moves what is left to the front and copies as much of in as fits;
    // returns the number of bytes taken from in.
    std::size_t fill(quorvin_in_buffer& in)
    {
        const std::size_t keep = std::min(next_, kKeptBehind);
        const std::size_t from = next_ - keep;
        if (from != 0) {
            std::memmove(bytes_.get(), bytes_.get() + from, end_ - from);
            offset_ += from;
            next_ -= from;
            end_ -= from;
        }
        const std::size_t count = std::min(kCapacity - end_, in.size - in.pos);
        if (count != 0) std::memcpy(bytes_.get() + end_, static_cast<const uint8_t*>(in.src) + in.pos, count);
        in.pos += count;
        end_ += count;
        return count;
    }

    InputWindow window(bool ended) const { return {bytes_.get() + next_, bytes_.get() + end_, ended}; }
    void consumed(const InputWindow& w) { next_ = static_cast<std::size_t>(w.next - bytes_.get()); }
    bool empty() const { return next_ == end_; }

    // The bytes received so far, and those from stream offset at on that
    // the stage still holds.
    uint64_t received() const { return offset_ + end_; }
    const uint8_t* heldFrom(uint64_t at, std::size_t& count) const
    {
        if (at < offset_ || at > received()) {
            count = 0;
            return nullptr;
        }
        count = static_cast<std::size_t>(received() - at);
        return bytes_.get() + (at - offset_);
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    uint64_t offset_ = 0;  // the stream offset of bytes_[0]
};

// Hands what codec has pending to out; true when nothing is left pending.
template <typename Codec>
bool drainInto(Codec& codec, quorvin_out_buffer& out, uint64_t& totalOut)
{
    for (;;) {
        std::size_t count;
        const uint8_t* bytes = codec.pending(count);
        if (count == 0) return true;
        const std::size_t room = out.size - out.pos;
        if (room == 0) return false;
        const std::size_t n = std::min(room, count);
        std::memcpy(static_cast<uint8_t*>(out.dst) + out.pos, bytes, n);
        out.pos += n;
        totalOut += n;
        codec.take(n);
    }
}

inline bool buffersValid(const quorvin_out_buffer* out, const quorvin_in_buffer* in)
{
    return out != nullptr && in != nullptr && out->pos <= out->size && in->pos <= in->size &&
           (out->dst != nullptr || out->size == 0) && (in->src != nullptr || in->size == 0);
}

}  // namespace quorvin::api
