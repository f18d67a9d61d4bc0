// SPDX-License-Identifier: MIT
// What the JavaScript interface reads from the library in flat values, so
// that it needs to know no struct's layout: the method table's rows and
// identification's answer, the streams a scan found.
#include <cstring>
#include <vector>

#include "quorvin/api.h"

extern "C" {

// The method at index of the library's table (0 past its end).
QUORVIN_EXPORT int quorvin_web_method_at(size_t index)
{
    const quorvin_method_info* info = quorvin_method_info_at(index);
    return info == nullptr ? 0 : info->method;
}

// The largest input method compresses, in bytes (0 for no method).
QUORVIN_EXPORT uint64_t quorvin_web_max_input(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info == nullptr ? 0 : info->max_input;
}

// The line that describes method's format, or null.
QUORVIN_EXPORT const char* quorvin_web_summary(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info == nullptr ? nullptr : info->summary;
}

// The suffix the command gives files of method (".qlzw"), or null.
QUORVIN_EXPORT const char* quorvin_web_suffix(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info == nullptr ? nullptr : info->suffix;
}

// What a decoder of method can detect, as a line of text, or null.
QUORVIN_EXPORT const char* quorvin_web_detects(quorvin_method method)
{
    const quorvin_method_info* info = quorvin_method_info_get(method);
    return info == nullptr ? nullptr : info->detects_text;
}

// Identifies a whole file of size bytes: returns its method (0 when
// unknown) or a failure status below zero, and puts the evidence's kind in
// *evidence and its sentence in text (capacity bytes, NUL-terminated).
QUORVIN_EXPORT int quorvin_web_identify(const void* src, size_t size, int* evidence, char* text, size_t capacity)
{
    quorvin_identification result;
    const quorvin_status status = quorvin_identify(src, size, size, &result);
    if (status != QUORVIN_OK) return status;
    *evidence = result.evidence;
    std::strncpy(text, result.text, capacity - 1);
    text[capacity - 1] = '\0';
    return result.method;
}

namespace {

// The streams of the last scan, for quorvin_web_scan_field.
std::vector<quorvin_scan_hit> scanned;

int keepHit(void*, const quorvin_scan_hit* hit)
{
    scanned.push_back(*hit);
    return 0;
}

}  // namespace

// Scans an image of size bytes for the methods of the bits methods (0 for
// all), with weak streams when weak is not 0: returns the number of
// streams found, or a failure status below zero.
QUORVIN_EXPORT int quorvin_web_scan(const void* src, size_t size, unsigned methods, int weak)
{
    scanned.clear();
    quorvin_scanner* scanner = quorvin_scanner_create();
    if (scanner == nullptr) return QUORVIN_OUT_OF_MEMORY;
    quorvin_status status = quorvin_scanner_set(scanner, QUORVIN_SCAN_METHODS, methods);
    if (status == QUORVIN_OK) status = quorvin_scanner_set(scanner, QUORVIN_SCAN_WEAK, weak != 0);
    if (status == QUORVIN_OK) status = quorvin_scan(scanner, src, size, keepHit, nullptr);
    quorvin_scanner_free(scanner);
    return status != QUORVIN_OK ? status : static_cast<int>(scanned.size());
}

// Field k of stream index of the last scan, as a number: 0 offset, 1 end,
// 2 method, 3 expanded size, 4 weak (1) or not (0), 5 and 6 the least and
// the largest valid end, 7 the end's rule.
QUORVIN_EXPORT double quorvin_web_scan_field(size_t index, int k)
{
    if (index >= scanned.size()) return -1;
    const quorvin_scan_hit& h = scanned[index];
    const uint64_t fields[] = {h.offset,
                               h.end,
                               static_cast<uint64_t>(h.method),
                               h.expanded_size,
                               (h.flags & QUORVIN_HIT_WEAK) != 0 ? 1u : 0u,
                               h.end_min,
                               h.end_max,
                               static_cast<uint64_t>(h.end_rule)};
    return k >= 0 && k < 8 ? static_cast<double>(fields[k]) : -1;
}

}  // extern "C"
