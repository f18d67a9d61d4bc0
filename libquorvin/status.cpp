// SPDX-License-Identifier: MIT
// Names of statuses, and the version.
#include "quorvin/api.h"

extern "C" {

// Turns status codes into fixed English texts and reports the library's version, keeping no state;
// the strings are literals, so they stay valid for the whole run and the caller must not free
// them.
const char* quorvin_status_string(quorvin_status status)
{
    switch (status) {
    case QUORVIN_OK:
        return "ok";
    case QUORVIN_STREAM_END:
        return "end of stream";
    // The stream itself is complete here: proveMarkedEnd stops decoding on this status just as it
    // does on QUORVIN_STREAM_END.
    case QUORVIN_TRAILING_DATA:
        return "trailing data after the end of the stream";
    case QUORVIN_CORRUPT:
        return "corrupt input";
    case QUORVIN_TRUNCATED:
        return "truncated input";
    case QUORVIN_DST_TOO_SMALL:
        return "output buffer too small";
    case QUORVIN_INPUT_TOO_LARGE:
        return "input larger than the method allows";
    case QUORVIN_LENGTH_MISMATCH:
        return "input length differs from the pledged size";
    case QUORVIN_OUT_OF_MEMORY:
        return "out of memory";
    case QUORVIN_INVALID_ARGUMENT:
        return "invalid argument";
    case QUORVIN_THREAD_FAILED:
        return "a worker thread could not be started";
    case QUORVIN_AFTER_END:
        return "input after the end of the stream (reset first)";
    case QUORVIN_REENTERED:
        return "context called from its own progress function";
    case QUORVIN_CALLBACK_FAILED:
        return "the progress function threw an exception";
    case QUORVIN_CANCELED:
        return "stopped by the caller";
    case QUORVIN_READ_FAILED:
        return "the file could not be read";
    // A C caller can pass a number that is no listed status; it gets the text below, never null.
    default:
        break;
    }
    return "unknown status";
}

const char* quorvin_version(void)
{
    // The macro is expanded when the library is built, so a caller can compare this with the
    // header it compiled against.
    return QUORVIN_VERSION_STRING;
}

unsigned quorvin_version_number(void)
{
    return QUORVIN_VERSION_NUMBER;
}

}  // extern "C"
