// SPDX-License-Identifier: MIT
// The match finding of a stream compressor of the LZSS family on worker
// threads, for the stream adapters of LZH and LZARI: the input goes to
// the parallel matcher, and the codec's coding pass runs on the calling
// thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "common/byte_window.h"
#include "common/codec_status.h"
#include "common/stream_codec.h"
#include "lzss/parallel_limits.h"

namespace quorvin::lzss {

// The matcher of one compressor, when its settings ask for workers; an
// input that ends too short for the workers is coded by the
// sequential code from the matcher's copy of it.
template <typename Matcher>
class ParallelMatching {
public:
    bool allocate(const ParallelSettings& settings)
    {
        if (settings.workers == 1 && settings.minimum != 0) return true;
        matcher_.reset(new (std::nothrow) Matcher);
        const std::size_t steps = settings.segmentSteps != 0 ? settings.segmentSteps : lzss::kSegmentSteps;
        if (matcher_ == nullptr || !matcher_->allocate(settings.workers, steps)) return false;
        matcher_->setParallelMinimum(settings.minimum);
        return true;
    }

    Matcher* matcher() { return matcher_.get(); }

    // Back to the calling thread, as a new codec: the matcher and its
    // workers go; the next stream's encoder sets up another if it wants.
    void clear()
    {
        matcher_.reset();
        shortWindow_ = InputWindow{};
        short_ = false;
    }

    // One run of the codec: sequential(window) codes a short input,
    // recorded() codes the recorded matches.
    template <typename Sequential, typename Recorded>
    CodecStatus run(InputWindow& in, Sequential sequential, Recorded recorded)
    {
        for (;;) {
            if (short_) return sequential(shortWindow_);
            matcher_->absorb(in);
            std::size_t count;
            if (const uint8_t* bytes = matcher_->shortInput(count)) {
                shortWindow_ = InputWindow{bytes, bytes + count, true};
                short_ = true;
                continue;
            }
            // Input first while a slot can take it, so that the workers
            // run ahead of the coding pass.
            if (in.available() == 0 && !in.ended && matcher_->wantsInput()) return CodecStatus::needInput;
            const CodecStatus status = recorded();
            if (status != CodecStatus::needInput) return status;
            // Every segment handed on is coded: more input is needed, or
            // a slot to take it.
            if (in.available() == 0 && !in.ended) return CodecStatus::needInput;
            matcher_->awaitSlot();
        }
    }

private:
    std::unique_ptr<Matcher> matcher_;
    InputWindow shortWindow_{};
    bool short_ = false;
};

}  // namespace quorvin::lzss
