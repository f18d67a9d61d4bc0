// SPDX-License-Identifier: MIT
// A thread's window on an image under scan.
#include "libquorvin/scan_image.h"

#include <algorithm>

namespace quorvin::api {

// Serves bytes straight from the caller's buffer when there is one, otherwise from a window reread
// when a request falls outside it.
const uint8_t* ImageWindow::from(uint64_t at, std::size_t want, std::size_t& available)
{
    // An offset past the end gives rest 0 instead of wrapping round.
    const uint64_t rest = image_.size - std::min(at, image_.size);
    if (image_.buffer != nullptr) {
        available = static_cast<std::size_t>(rest);
        return image_.buffer + at;
    }
    const std::size_t needed = static_cast<std::size_t>(std::min<uint64_t>(want, rest));
    if (at < base_ || at + needed > base_ + bytes_.size()) {
        // With fill 100, 10 bytes wanted at 200 of a 250-byte file read 50.
        const auto count = static_cast<std::size_t>(std::min<uint64_t>(std::max(want, fill_), rest));
        bytes_.clear();
        bytes_.resize(count);
        base_ = at;
        if (count > 0 && !image_.read(image_.file, at, bytes_.data(), count)) {
            // Left in place, the unread bytes would pass for a loaded window on the next call.
            bytes_.clear();
            throw ScanReadFailed{};
        }
    }
    available = static_cast<std::size_t>(base_ + bytes_.size() - at);
    return bytes_.data() + (at - base_);
}

void ImageWindow::shrink()
{
    if (bytes_.capacity() <= fill_) return;
    // clear() would keep the capacity; the swap frees it.
    std::vector<uint8_t>().swap(bytes_);
    base_ = 0;
}

}  // namespace quorvin::api
