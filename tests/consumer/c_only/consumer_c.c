/* SPDX-License-Identifier: MIT */
/* Compresses and expands a file in the folder given as argument with the
 * LZW file library, the one component this project asks for. */
#include <quorvin/quorvin.h>

#include <stdio.h>
#include <wchar.h>

int main(int argc, char** argv)
{
    wchar_t source[1024], packed[1024], restored[1024];
    char narrow[1024];
    FILE* f;
    if (argc != 2) return 2;
    snprintf(narrow, sizeof narrow, "%s/text-c-only", argv[1]);
    f = fopen(narrow, "wb");
    if (f == NULL) return 2;
    fputs("a text for the LZW file library, a text for the LZW file library\n", f);
    fclose(f);
    swprintf(source, 1024, L"%s/text-c-only", argv[1]);
    swprintf(packed, 1024, L"%s/packed-c-only", argv[1]);
    swprintf(restored, 1024, L"%s/restored-c-only", argv[1]);
    if (LZLZW(source, packed, 1) != 999 || LZLZW(packed, restored, 0) != 999) return 1;
    printf("consumer (C only): LZW round trip\n");
    return 0;
}
