// SPDX-License-Identifier: MIT
// The input of an encoder between calls: the bytes its compressor has not
// taken yet, topped up from each call's input buffer in large pieces.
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

    bool allocate()
    {
        bytes_.reset(new (std::nothrow) uint8_t[kCapacity]);
        return bytes_ != nullptr;
    }

    void clear()
    {
        next_ = end_ = 0;
    }

    // Moves what is left to the front and copies as much of in as fits;
    // returns the number of bytes taken from in.
    std::size_t fill(quorvin_in_buffer& in)
    {
        if (next_ != 0) {
            std::memmove(bytes_.get(), bytes_.get() + next_, end_ - next_);
            end_ -= next_;
            next_ = 0;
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

private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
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
