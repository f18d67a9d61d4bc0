/* SPDX-License-Identifier: MIT */
/* Public interface of the Quorvin compression libraries.
 *
 * Each library exports one entry function. Mode 1 compresses the whole
 * source file into the destination file; any other mode expands a file that
 * the same library wrote. Every call that returns, returns 999. Progress and
 * statistics go to standard output; a fatal read or write failure ends the
 * process with exit status 1.
 *
 * All state of a library is static: call one library from one thread at a
 * time. The three libraries share no state with one another.
 */
#ifndef QUORVIN_QUORVIN_H
#define QUORVIN_QUORVIN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QUORVIN_API __attribute__((visibility("default")))
#else
#define QUORVIN_API
#endif

/* On 32-bit Windows the entries are cdecl: the caller removes the
 * arguments. A host that declares them itself must say __cdecl too, never
 * WINAPI or __stdcall. */
#if defined(_WIN32)
#define QUORVIN_CDECL __cdecl
#else
#define QUORVIN_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Plain LZSS, 4096-byte window, flag-byte groups (libQuorvinLZH). */
QUORVIN_API int32_t QUORVIN_CDECL LZLZH(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode);

/* LZSS with an adaptive arithmetic coder and a 4-byte length header
 * (libQuorvinLZARI). */
QUORVIN_API int32_t QUORVIN_CDECL LZLZARI(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode);

/* LZW with 9- to 14-bit codes, table reset and end code (libQuorvinLZW). */
QUORVIN_API int32_t QUORVIN_CDECL LZLZW(const wchar_t* sourcePath, const wchar_t* destinationPath, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
