// SPDX-License-Identifier: MIT
// Large codec states allocated as zero bytes by calloc, which gives fresh
// pages without writing them and writes the zeros only of memory it has
// handed out before: a state made for a short input costs at most its
// zeroing, and often only the pages that its runs touch.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace quorvin {

struct ZeroedFree {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using Zeroed = std::unique_ptr<T, ZeroedFree>;

// A T whose every byte is zero, or null when memory is short. T is a
// plain struct (zero bytes are one without a constructor); a member's own
// default (as InputWindow's fill) is not applied, so the codec's begin
// sets each member that it reads before writing it.
template <typename T>
Zeroed<T> makeZeroed()
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a zeroed state has no constructor or destructor to run");
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return Zeroed<T>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

}  // namespace quorvin
