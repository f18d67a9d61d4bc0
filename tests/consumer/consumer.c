/* SPDX-License-Identifier: MIT */
/* Calls each entry function on a file in the folder given as argument and
 * checks that expanding the compressed file gives the file back. */
#include <quorvin/quorvin.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

typedef int32_t (*Entry)(const wchar_t*, const wchar_t*, int32_t);

/* Reads at most size bytes, so a longer file is cut off without an error. The caller still
   notices: its text has 80 bytes and its buffer 256, so a cut-off read gives length 256, not 80. */
static int readAll(const char* path, char* buffer, size_t size, size_t* length)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 0;
    *length = fread(buffer, 1, size, f);
    fclose(f);
    return 1;
}

int main(int argc, char** argv)
{
    static const char text[] = "The consumer writes this text, compresses it and expands it again. again. again.";
    const Entry entries[] = {LZLZH, LZLZARI, LZLZW};
    wchar_t source[1024], packed[1024], restored[1024];
    char narrow[1024];
    char back[256];
    size_t length = 0;
    if (argc != 2) return 2;
    snprintf(narrow, sizeof narrow, "%s/text", argv[1]);
    FILE* f = fopen(narrow, "wb");
    if (f == NULL) return 2;
    fwrite(text, 1, sizeof text - 1, f);
    fclose(f);
    /* In a wide format string %s takes a char string, so argv[1] goes in without being widened
       first. */
    swprintf(source, 1024, L"%s/text", argv[1]);
    swprintf(packed, 1024, L"%s/packed", argv[1]);
    swprintf(restored, 1024, L"%s/restored", argv[1]);
    for (int i = 0; i < 3; ++i) {
        if (entries[i](source, packed, 1) != 999 || entries[i](packed, restored, 0) != 999) return 1;
        snprintf(narrow, sizeof narrow, "%s/restored", argv[1]);
        if (!readAll(narrow, back, sizeof back, &length)) return 1;
        /* This comparison is the real check. 999 alone proves little, since
           tests/entry_frame_test.cpp expects the same value from LZLZH when a file cannot be
           opened. */
        if (length != sizeof text - 1 || memcmp(back, text, length) != 0) return 1;
    }
    printf("consumer (C): three round trips\n");
    return 0;
}
