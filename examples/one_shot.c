/* SPDX-License-Identifier: MIT */
/* Compresses a text with LZARI between two buffers and expands it again. */
#include <quorvin/api.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sizes the packed buffer by the library's bound, compresses the text into it, expands that into a
   second buffer and compares the two, with one status carried through both calls. sizeof text
   includes the terminating NUL, so it makes the trip too. */
int main(void)
{
    const char text[] = "one-shot calls: a buffer in, a buffer out, a buffer in, a buffer out";
    size_t bound = quorvin_compress_bound(QUORVIN_LZARI, sizeof text);
    unsigned char* packed = malloc(bound);
    char restored[sizeof text];
    size_t packed_size, restored_size;
    quorvin_status status =
        quorvin_compress(QUORVIN_LZARI, text, sizeof text, packed, bound, &packed_size);
    /* Runs only after a successful compression, since packed_size is its input length. */
    if (status == QUORVIN_OK)
        status = quorvin_expand(QUORVIN_LZARI, packed, packed_size, restored, sizeof restored, &restored_size);
    if (status != QUORVIN_OK) {
        fprintf(stderr, "quorvin: %s\n", quorvin_status_string(status));
        return 1;
    }
    printf("%zu bytes -> %zu -> %zu, %s\n", sizeof text, packed_size, restored_size,
           memcmp(text, restored, sizeof text) == 0 ? "same" : "different");
    free(packed);
    return 0;
}
