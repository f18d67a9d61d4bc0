// SPDX-License-Identifier: MIT
// What the JavaScript interface reads from the library in flat values, so
// that it needs to know no struct's layout: the method table's rows and
// identification's answer.
#include <cstring>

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

}  // extern "C"
