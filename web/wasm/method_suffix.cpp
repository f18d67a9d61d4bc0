// PROVISIONAL: the file suffix of each method, from the command's table,
// until libquorvin's method table gives it.
#include "host/formats.h"
#include "quorvin/api.h"

extern "C" {

// The suffix the command gives files of method (".qlzw"), or null.
QUORVIN_EXPORT const char* quorvin_web_suffix(int method)
{
    for (const quorvin::host::Format& format : quorvin::host::kFormats)
        if (format.method == method) return format.suffix;
    return nullptr;
}

}  // extern "C"
