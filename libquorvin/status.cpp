// Names of statuses and methods, and the version.
#include <strings.h>

#include "libquorvin/stream_codec.h"

extern "C" {

const char* quorvin_status_string(quorvin_status status)
{
    switch (status) {
    case QUORVIN_OK:
        return "ok";
    case QUORVIN_STREAM_END:
        return "end of stream";
    case QUORVIN_TRAILING_DATA:
        return "trailing data after the end of the stream";
    case QUORVIN_CORRUPT:
        return "corrupt input";
    case QUORVIN_TRUNCATED:
        return "truncated input";
    case QUORVIN_DST_TOO_SMALL:
        return "output buffer too small";
    case QUORVIN_INPUT_TOO_LARGE:
        return "input too large (4 GiB or more)";
    case QUORVIN_LENGTH_MISMATCH:
        return "input length differs from the pledged size";
    case QUORVIN_OUT_OF_MEMORY:
        return "out of memory";
    case QUORVIN_INVALID_ARGUMENT:
        return "invalid argument";
    case QUORVIN_STATUS_WIDTH_:
        break;
    }
    return "unknown status";
}

const char* quorvin_version(void)
{
    return QUORVIN_VERSION_STRING;
}

unsigned quorvin_version_number(void)
{
    return QUORVIN_VERSION_NUMBER;
}

quorvin_method quorvin_method_from_name(const char* name)
{
    if (name == nullptr) return static_cast<quorvin_method>(0);
    for (quorvin_method method : {QUORVIN_LZH, QUORVIN_LZARI, QUORVIN_LZW})
        if (strcasecmp(name, quorvin_method_name(method)) == 0) return method;
    return static_cast<quorvin_method>(0);
}

const char* quorvin_method_name(quorvin_method method)
{
    switch (method) {
    case QUORVIN_LZH:
        return "lzh";
    case QUORVIN_LZARI:
        return "lzari";
    case QUORVIN_LZW:
        return "lzw";
    case QUORVIN_METHOD_WIDTH_:
        break;
    }
    return nullptr;
}

}  // extern "C"
