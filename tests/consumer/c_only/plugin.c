/* SPDX-License-Identifier: MIT */
/* A shared object that uses libquorvin.a: it exports plugin_version alone. */
#include <quorvin/api.h>

__attribute__((visibility("default"))) const char* plugin_version(void)
{
    return quorvin_version();
}
