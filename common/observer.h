// SPDX-License-Identifier: MIT
// How a codec reports what its caller may want to show, without printing:
// progress counts and the marks of a codec's events.
//
// The codec compares its count with nextReport inline and calls progress
// only once the count has passed it; progress is expected to move
// nextReport on. So the loops pay one comparison per step, and a caller
// that wants no reports leaves nextReport at its largest value.
#pragma once

#include <cstdint>
#include <limits>

namespace quorvin {

struct Observer {
    uint32_t nextReport;
    void (*progress)(Observer& self, uint32_t count);
    // A codec's event, as the character its file library prints for it
    // (the codec's header lists them).
    void (*mark)(Observer& self, char mark);
    void* context;
};

// An observer that wants nothing.
inline Observer silentObserver()
{
    return {std::numeric_limits<uint32_t>::max(), [](Observer&, uint32_t) {}, [](Observer&, char) {}, nullptr};
}

inline void reportProgress(Observer& observer, uint32_t count)
{
    if (count > observer.nextReport) observer.progress(observer, count);
}

}  // namespace quorvin
