// SPDX-License-Identifier: MIT
// The bytes of an image under scan, as each thread sees them: the caller's
// buffer, or a file read a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorvin/api.h"

namespace quorvin::api {

// Where an image's bytes come from. A file's read is called from several
// threads at once: it reads [at, at + count) into into, false on failure.
struct ScanImage {
    const uint8_t* buffer;  // the whole image, or null for a file
    uint64_t size;
    bool (*read)(void* file, uint64_t at, uint8_t* into, std::size_t count);
    void* file;
};

// A file that could not be read.
struct ScanReadFailed {};

// A thread's window on the image.
class ImageWindow {
public:
    // fill: the bytes a file window reads at a time, at least.
    ImageWindow(const ScanImage& image, std::size_t fill) : image_(image), fill_(fill) {}

    // The bytes from at on, contiguous: at least want of them (fewer only
    // at the image's end), available set to how many. Valid until the next
    // call. Throws ScanReadFailed.
    const uint8_t* from(uint64_t at, std::size_t want, std::size_t& available);

    // Gives back a window that grew beyond fill for a long stream.
    void shrink();

private:
    const ScanImage& image_;
    std::size_t fill_;
    std::vector<uint8_t> bytes_;
    uint64_t base_ = 0;
};

// How the scan cuts an image: into slices that the threads take, and a
// file into windows read at a time, read again once fewer than lookAhead
// bytes of one lie after the offset tried (at least what the start tests
// look at; a proof that reads further reads more). The hits do not depend
// on it.
struct ScanLayout {
    std::size_t slice;
    std::size_t window;
    std::size_t lookAhead;
};
constexpr ScanLayout kScanLayout{std::size_t{1} << 20, (std::size_t{1} << 18) + (std::size_t{1} << 16),
                                 std::size_t{1} << 16};

// The scan of an image: quorvin_scan() over a buffer, quorvin_scan_fd()
// over a file.
quorvin_status scanWhole(quorvin_scanner* scanner, const ScanImage& image, quorvin_scan_hit_fn onHit, void* opaque,
                         const ScanLayout& layout = kScanLayout);

}  // namespace quorvin::api
