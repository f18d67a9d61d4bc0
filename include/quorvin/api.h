/* SPDX-License-Identifier: MIT */
/* libquorvin: the three Quorvin formats between buffers and on streams.
 *
 * Methods: QUORVIN_LZH (plain LZSS, no header, no end marker),
 * QUORVIN_LZARI (LZSS through an arithmetic coder behind a 4-byte length
 * header; sources below 4 GiB) and QUORVIN_LZW (9- to 14-bit codes with an
 * end code).
 *
 * The library prints nothing, never ends the process and keeps no global
 * state: every context is independent of every other, and any number of
 * them may be used on any threads, each by one thread at a time. An
 * encoder set to use threads starts them itself (see
 * quorvin_encoder_set_threads) and ends them when it is reset or freed.
 * Every call reports failure through a quorvin_status.
 *
 * What each format can detect (quorvin_method_info.detects):
 *   LZW    truncated: a stream without its end code, or cut inside the
 *          zero codes after it (the trailer); corrupt: any code that the
 *          compressor cannot have written, that is a code above the next
 *          one to define, a first code (of the stream or after a reset
 *          code) that is no byte value 0..255, a reset code before the
 *          table is full (width 14, codes up to 16383 handed out), an end
 *          code right after a reset code, and a trailer that is not zero;
 *          and data after the end.
 *   LZARI  truncated: a stream that ends before its items reach the
 *          header's length, or before the bits that settle its last
 *          decisions (the coder's last bits); corrupt: a last match that
 *          passes the header's length, and a stream whose decisions rest
 *          on bits after its own last byte; and data after the end. Other
 *          damage decodes to wrong bytes.
 *   LZH    nothing: every byte sequence is a valid stream, and a
 *          truncated one decodes to what it holds.
 * A decoder writes only what the bits of its input decide: once it knows
 * that the input is complete (QUORVIN_FINISH), it stops with
 * QUORVIN_TRUNCATED at the first decision that does not come out the same
 * for every value of the bits past the input's end. A whole stream never
 * needs them: the decoder of LZARI reads up to 15 bits past the end of
 * every stream, and the encoder's last two bits settle every decision
 * whatever they are. The size of an LZARI stream is exactly that of the
 * bits its encoder wrote, rounded up to a byte
 * (quorvin_decoder_stream_size). (The file libraries differ: they expand
 * an LZARI file to its header's length whatever its bits, and take any
 * LZW code that is not above the next one as their format reads it.)
 *
 * Memory (as tests/api_memory_test.cpp measures it): a context allocates
 * its codec's state and, for an encoder, a 64 KiB input stage when it is
 * made: about 160 KiB for an LZH encoder and 100 KiB for its decoder,
 * 165 KiB and 110 KiB for LZARI, 325 KiB and 375 KiB for LZW. An LZARI
 * encoder given no pledged size also keeps the whole input until it is
 * finished, and one whose coding step writes more than 4 KiB past its
 * block (over 32,000 bits put off at once: real inputs never come near)
 * keeps the excess until it is taken. An LZH
 * or LZARI encoder with threads adds, at the start of its stream, about
 * 20 MiB of input and match buffers and 140 KiB per thread, whatever the
 * input's size, and LZARI 135 KiB more for the steps its merging thread
 * hands the coder. Nothing else is allocated, and only encoders with
 * threads start any.
 */
#ifndef QUORVIN_API_H
#define QUORVIN_API_H

/* Stability. Every declaration of this header is stable unless its comment
 * begins with "Experimental:": it keeps its name, its signature and its
 * meaning in every release of the same major version, and its symbol keeps
 * the version node it was released with (libquorvin/libquorvin.map), so
 * that a program built against one release runs with any later one.
 * The structs quorvin_in_buffer and quorvin_out_buffer are frozen: their
 * members, order and size never change. quorvin_method_info may gain
 * members at its end: a caller reads it through the library's pointers
 * only and never makes, copies or takes the size of one, and reads a
 * member added after 1.2 only when quorvin_version_number() is at least
 * the release its comment names. The enumerations may gain values:
 * a caller takes a status it does not know by its sign. The contexts
 * quorvin_encoder and quorvin_decoder are opaque; their size is no part of
 * the interface. An experimental declaration (a function of the release in
 * preparation) may still change or go until its release is out. */

#include <stddef.h>
#include <stdint.h>

/* QUORVIN_VISIBLE is the visibility that the library which defines these
 * functions gives them: default, so that libquorvin.so exports them. The
 * build of libquorvin.a defines it empty (the rest of its code is hidden),
 * so that a shared object which links libquorvin.a keeps them to itself;
 * a project that compiles the sources into its own library may do the
 * same. It need not be set to use the library. */
#ifndef QUORVIN_VISIBLE
#if defined(__GNUC__)
#define QUORVIN_VISIBLE __attribute__((visibility("default")))
#else
#define QUORVIN_VISIBLE
#endif
#endif
#define QUORVIN_EXPORT QUORVIN_VISIBLE

#ifdef __cplusplus
extern "C" {
#endif

#include "quorvin/version.h" /* QUORVIN_VERSION_MAJOR, ..._NUMBER, ..._STRING */

/* The enumerations span every int value, so that a caller may pass any
 * int, negative ones too: the library refuses those it does not know
 * (QUORVIN_INVALID_ARGUMENT, or null from a function that returns a
 * pointer). */
typedef enum quorvin_method {
    QUORVIN_LZH = 1,
    QUORVIN_LZARI = 2,
    QUORVIN_LZW = 3,
    QUORVIN_METHOD_LOWEST_ = -0x7FFFFFFF - 1, /* no method */
    QUORVIN_METHOD_WIDTH_ = 0x7FFFFFFF        /* no method */
} quorvin_method;

/* QUORVIN_OK is 0, the other non-negative values are successes with
 * something to tell, the negative ones are failures. */
typedef enum quorvin_status {
    QUORVIN_OK = 0,
    /* A stream call finished the stream: all of its output has been given. */
    QUORVIN_STREAM_END = 1,
    /* Whole streams, and after them bytes that are none (the one-shot
     * expansion and decoders that read several streams). */
    QUORVIN_TRAILING_DATA = 2,
    QUORVIN_CORRUPT = -1,
    QUORVIN_TRUNCATED = -2,
    QUORVIN_DST_TOO_SMALL = -3,
    /* An LZARI source of 4 GiB or more. */
    QUORVIN_INPUT_TOO_LARGE = -4,
    /* An LZARI encoder got another number of bytes than it was pledged. */
    QUORVIN_LENGTH_MISMATCH = -5,
    QUORVIN_OUT_OF_MEMORY = -6,
    QUORVIN_INVALID_ARGUMENT = -7,
    /* A worker thread of an encoder could not be started. */
    QUORVIN_THREAD_FAILED = -8,
    /* New input after QUORVIN_STREAM_END: the context is unchanged; reset
     * it to begin another stream (or set a decoder to read several). */
    QUORVIN_AFTER_END = -9,
    /* A context's own progress function called it (see
     * quorvin_progress_fn): the inner call is refused and changes nothing;
     * or it freed the context, and the running call ended. */
    QUORVIN_REENTERED = -10,
    /* A progress function threw an exception: the running call ended and
     * the context is failed. */
    QUORVIN_CALLBACK_FAILED = -11,
    /* Experimental: a caller's function asked the running call to stop. */
    QUORVIN_CANCELED = -12,
    /* Experimental: a file could not be read (errno says why). */
    QUORVIN_READ_FAILED = -13,
    QUORVIN_STATUS_LOWEST_ = -0x7FFFFFFF - 1, /* no status */
    QUORVIN_STATUS_WIDTH_ = 0x7FFFFFFF        /* no status */
} quorvin_status;

/* A short English description of status ("corrupt input", ...); never
 * null, also for values that are no status. */
QUORVIN_EXPORT const char* quorvin_status_string(quorvin_status status);

/* The library's version, QUORVIN_VERSION_STRING and QUORVIN_VERSION_NUMBER
 * of the headers it was built with: a program built with other headers can
 * compare them with its own. */
QUORVIN_EXPORT const char* quorvin_version(void);
QUORVIN_EXPORT unsigned quorvin_version_number(void);

/* ---- Methods -------------------------------------------------------------- */

/* What a method's format lets a decoder tell: bits of
 * quorvin_method_info.detects. */
/* The stream says where it ends (an end code, a length header): a decoder
 * stops there, can tell trailing data and can read several streams in a
 * row (quorvin_decoder_set_multistream). */
#define QUORVIN_DETECTS_END 1u
/* A stream cut short is QUORVIN_TRUNCATED. */
#define QUORVIN_DETECTS_TRUNCATION 2u
/* Codes the compressor never writes are QUORVIN_CORRUPT: for LZW any
 * code it cannot write (see the list above), for LZARI a last match that
 * passes the header's length and decisions that rest on bits after the
 * stream; other damage to an LZARI stream decodes to wrong bytes. */
#define QUORVIN_DETECTS_CORRUPTION 4u

/* The facts of one method, from the library's one table of methods. The
 * table is constant and lives as long as the library; later versions add
 * fields at the end only. */
typedef struct quorvin_method_info {
    quorvin_method method;
    const char* name;        /* lower case: "lzh", "lzari", "lzw" */
    const char* suffix;      /* of the quorvin command's files: ".qlzh", ".qlza", ".qlzw" */
    const char* library;     /* file name of its file library: "libQuorvinLZH.so.1" ("QuorvinLZH.dll" on Windows);
                                null for a method that has none */
    const char* entry;       /* that library's entry function: "LZLZH"; null when library is */
    const char* summary;     /* one line that describes the format, for help texts */
    const char* detects_text; /* one line: what a decoder can detect ("nothing" for LZH) */
    unsigned detects;        /* QUORVIN_DETECTS_ bits */
    int needs_length;        /* the stream starts with its length: an encoder without a
                                pledged size holds all its input until the finish */
    int threads;             /* quorvin_encoder_set_threads can put its match finding
                                on worker threads */
    uint64_t max_input;      /* the largest input it compresses, in bytes */
    unsigned coding_threads; /* the threads an encoder with workers codes on beside
                                them, the calling one included: 1, and 2 for LZARI,
                                whose matches are merged on a thread of their own */
    size_t header_size;      /* the bytes of the header a stream starts with, from which
                                quorvin_expanded_size reads the length (4 for LZARI);
                                0 when streams start with no header (LZH, LZW) */
    int identified;          /* quorvin_identify and the scanner try it: 0 for a method
                                whose streams any bytes are */
    int proves_end;          /* its streams mark no end, but quorvin_stream_end can
                                prove where one ends before padding (LZH) */
} quorvin_method_info;

/* The number of methods, and the info of the one at index (0 up to the
 * count, in the order LZH, LZARI, LZW); null for an index past them. */
QUORVIN_EXPORT size_t quorvin_method_count(void);
QUORVIN_EXPORT const quorvin_method_info* quorvin_method_info_at(size_t index);

/* The info of a method; null when method is none. */
QUORVIN_EXPORT const quorvin_method_info* quorvin_method_info_get(quorvin_method method);

/* The method of a name: "lzh", "lzari" or "lzw" in any case; 0 otherwise. */
QUORVIN_EXPORT quorvin_method quorvin_method_from_name(const char* name);

/* The method whose suffix ends file_name with at least one character in
 * front of it that is not '/' ("a.qlzw" is LZW, ".qlzw" and "d/.qlzw" are
 * none); 0 otherwise. The case must match. */
QUORVIN_EXPORT quorvin_method quorvin_method_from_suffix(const char* file_name);

/* The lower-case name of a method, or null when it is none. */
QUORVIN_EXPORT const char* quorvin_method_name(quorvin_method method);

/* ---- One-shot calls ---------------------------------------------------- */

/* A size that the compressed form of any input of src_size bytes never
 * exceeds. For LZH it is exact: an input without a repeated three bytes
 * takes it (9 bits a byte). For LZARI (17 bits a byte, the 4-byte header
 * and one byte) and LZW (14 bits a byte and a reset code per 100 bytes) it
 * is proven from the coders' widest steps, and real inputs stay well
 * below it. 0 for an invalid method and for a src_size above the method's
 * max_input (LZARI: 4 GiB and more); SIZE_MAX when the bound does not fit
 * a size_t. */
QUORVIN_EXPORT size_t quorvin_compress_bound(quorvin_method method, size_t src_size);

/* Compresses src into dst and sets *dst_size. The output is exactly what the
 * method's file library writes in its first call in a fresh process. When
 * dst_capacity is too small, returns QUORVIN_DST_TOO_SMALL, having written
 * nothing past dst_capacity. */
QUORVIN_EXPORT quorvin_status quorvin_compress(quorvin_method method, const void* src, size_t src_size,
                                               void* dst, size_t dst_capacity, size_t* dst_size);

/* Expands the whole streams that src holds one after another, as a
 * decoder set to read several does (quorvin_decoder_set_multistream): an
 * LZW or LZARI source may be several streams in a row. Returns QUORVIN_OK
 * when src is whole streams, QUORVIN_TRAILING_DATA when whole streams are
 * followed by bytes that are not one (*dst_size is then the output of the
 * whole streams alone; dst past it may have been written), or a failure of
 * the first stream; *dst_size is set to the bytes written in every case, so
 * that a caller can keep what a damaged stream gave. QUORVIN_DST_TOO_SMALL
 * when dst cannot hold what src gives. An LZH stream that padding follows
 * ends where quorvin_stream_end proves it: QUORVIN_TRAILING_DATA with its
 * output alone. */
QUORVIN_EXPORT quorvin_status quorvin_expand(quorvin_method method, const void* src, size_t src_size,
                                             void* dst, size_t dst_capacity, size_t* dst_size);

/* Experimental: where the stream at the start of src, a whole input, ends
 * by proof, for a method whose streams carry no end mark (LZH): the
 * compressor is deterministic, so when src ends in a run of one byte value,
 * 0x00 or 0xFF, and does not re-encode to itself as a whole, while a
 * prefix of it does with only that run after it, the stream ends at the
 * SHORTEST such prefix (within 512 bytes of the run's start). The rest is
 * padding: expand src[0, *stream_size) and report src_size - *stream_size
 * bytes of padding, as the command, the Python module and the npm package
 * do. *stream_size is src_size when no such proof applies (the whole of
 * src is then the stream, as before), and always for LZW and LZARI, whose
 * decoders find their ends and padding themselves
 * (quorvin_decoder_padding). Costs one expansion of src and, when src ends
 * in 0x00 or 0xFF, one compression of the expansion, and keeps the
 * expansion in memory meanwhile. QUORVIN_OK, QUORVIN_INVALID_ARGUMENT or
 * QUORVIN_OUT_OF_MEMORY. */
QUORVIN_EXPORT quorvin_status quorvin_stream_end(quorvin_method method, const void* src, size_t src_size,
                                                 uint64_t* stream_size);

/* The expanded size that the header at the start of src announces, in
 * *expanded_size, for a method whose streams start with their length
 * (quorvin_method_info.needs_length): QUORVIN_OK, or QUORVIN_TRUNCATED when
 * src_size is below the method's header_size. QUORVIN_INVALID_ARGUMENT for
 * a method whose streams announce no size. A damaged header may announce
 * far more than its stream expands to. */
QUORVIN_EXPORT quorvin_status quorvin_expanded_size(quorvin_method method, const void* src, size_t src_size,
                                                    uint64_t* expanded_size);

/* quorvin_expanded_size(QUORVIN_LZARI, src, src_size, expanded_size), as
 * release 1.1 named it. */
QUORVIN_EXPORT quorvin_status quorvin_lzari_expanded_size(const void* src, size_t src_size,
                                                          uint64_t* expanded_size);

/* ---- Streams ------------------------------------------------------------- */

/* Input and output buffers of a stream call: the call reads src[pos..size)
 * and writes dst[pos..size), advancing pos by what it used. */
typedef struct quorvin_in_buffer {
    const void* src;
    size_t size;
    size_t pos;
} quorvin_in_buffer;

typedef struct quorvin_out_buffer {
    void* dst;
    size_t size;
    size_t pos;
} quorvin_out_buffer;

typedef enum quorvin_end_op {
    /* More input may follow. */
    QUORVIN_CONTINUE = 0,
    /* The input given now is the last: finish the stream. */
    QUORVIN_FINISH = 1,
    QUORVIN_END_OP_LOWEST_ = -0x7FFFFFFF - 1, /* no operation */
    QUORVIN_END_OP_WIDTH_ = 0x7FFFFFFF        /* no operation */
} quorvin_end_op;

/* Called with the totals of bytes taken in and given out so far, at most
 * once every 64 KiB of input, on the thread of the call that runs. It may
 * not call its own context: such a call (a reset, an encode or decode, a
 * setting) is refused with QUORVIN_REENTERED and changes nothing, and the
 * running call goes on. Freeing the context from it ends the running call,
 * which returns QUORVIN_REENTERED and frees the context as it returns. An
 * exception it throws (from C++) ends the running call with
 * QUORVIN_CALLBACK_FAILED, the context failed. */
typedef void (*quorvin_progress_fn)(void* opaque, uint64_t bytes_in, uint64_t bytes_out);

typedef struct quorvin_encoder quorvin_encoder;
typedef struct quorvin_decoder quorvin_decoder;

/* A new encoder, or null when method is invalid or memory is short. */
QUORVIN_EXPORT quorvin_encoder* quorvin_encoder_create(quorvin_method method);
/* Frees an encoder; null is allowed. */
QUORVIN_EXPORT void quorvin_encoder_free(quorvin_encoder* encoder);
/* Starts a new stream with the same method and settings, dropping what the
 * encoder holds; the pledged size is forgotten. */
QUORVIN_EXPORT quorvin_status quorvin_encoder_reset(quorvin_encoder* encoder);
/* The total number of bytes the stream will have, before its first input
 * (QUORVIN_INVALID_ARGUMENT after it, for every method, until a reset).
 * LZARI writes it in its header; without it the encoder keeps the input
 * until it is finished. The other methods check it. QUORVIN_INPUT_TOO_LARGE
 * above the method's max_input. */
QUORVIN_EXPORT quorvin_status quorvin_encoder_set_pledged_size(quorvin_encoder* encoder, uint64_t size);
/* Threads for LZH and LZARI compression: 1 (the default) codes on the
 * calling thread, 0 takes the cores that the process may run on
 * (quorvin_available_cores(); as workers, less the
 * threads that code beside them: the calling thread, and for LZARI one
 * that merges the workers' matches), at most QUORVIN_THREADS_MAX (64)
 * workers are used. The output is byte for byte the same for every
 * count. With more than one, a
 * stream of at least QUORVIN_THREADS_MIN_INPUT bytes (256 KiB) has its
 * matches found on that many worker threads while the calling thread codes
 * them; a shorter one is coded on the calling thread and starts none. The
 * progress function is still called on the calling thread only. Like the
 * pledge, it is set before a stream's first input
 * (QUORVIN_INVALID_ARGUMENT after it, for every method, until a reset) and
 * kept over resets. A method whose quorvin_method_info.threads is 0 (LZW)
 * takes it and codes on the calling thread. A thread that cannot be
 * started (a worker, or one of the coding_threads of quorvin_method_info
 * beside the calling one) fails the stream with QUORVIN_THREAD_FAILED. */
QUORVIN_EXPORT quorvin_status quorvin_encoder_set_threads(quorvin_encoder* encoder, unsigned threads);
/* The shortest stream an encoder with threads gives to workers, and the
 * most workers it starts. */
#define QUORVIN_THREADS_MIN_INPUT (256u << 10)
#define QUORVIN_THREADS_MAX 64u
/* The number of processors the calling process may run on: its CPU
 * affinity where the system has one, else the machine's; at least 1. */
QUORVIN_EXPORT unsigned quorvin_available_cores(void);
QUORVIN_EXPORT quorvin_status quorvin_encoder_set_progress(quorvin_encoder* encoder, quorvin_progress_fn fn,
                                                           void* opaque);

/* Takes input and gives output. With QUORVIN_CONTINUE it returns
 * QUORVIN_OK once it has taken all of in or filled out; with QUORVIN_FINISH
 * it returns QUORVIN_OK while output remains (call again with more room, the
 * same op and any remaining input) and QUORVIN_STREAM_END when the stream is
 * complete. After QUORVIN_STREAM_END, a call without input gets it again and
 * one with input gets QUORVIN_AFTER_END and takes nothing, until a reset.
 * After a failure the encoder must be reset. */
QUORVIN_EXPORT quorvin_status quorvin_encode(quorvin_encoder* encoder, quorvin_out_buffer* out,
                                             quorvin_in_buffer* in, quorvin_end_op op);

QUORVIN_EXPORT quorvin_decoder* quorvin_decoder_create(quorvin_method method);
QUORVIN_EXPORT void quorvin_decoder_free(quorvin_decoder* decoder);
QUORVIN_EXPORT quorvin_status quorvin_decoder_reset(quorvin_decoder* decoder);
QUORVIN_EXPORT quorvin_status quorvin_decoder_set_progress(quorvin_decoder* decoder, quorvin_progress_fn fn,
                                                           void* opaque);

/* Reads whole streams one after another when enable is non-zero, as
 * gzip, bzip2 and xz read concatenated files; only before the first input
 * of a decoder or after a reset (QUORVIN_INVALID_ARGUMENT otherwise), and
 * kept over resets. After a whole stream, the next begins with the next
 * byte; QUORVIN_STREAM_END comes with QUORVIN_FINISH once the input ends
 * after a whole stream.
 *
 * What follows the last whole stream, when it is no whole stream, ends the
 * decoding with QUORVIN_TRAILING_DATA, which every later call returns until
 * a reset; it is one of two kinds (quorvin_decoder_padding tells which):
 *   padding    a run of one byte value, 0x00 or 0xFF, to the end of the
 *              input, as erased flash (0xFF) or zero fill leaves it. This
 *              holds for 4 zero bytes too, which alone would be an empty
 *              LZARI stream: a run of zeros that another byte follows is
 *              read as streams (for LZARI, empty ones), one that ends the
 *              input is padding.
 *   trailing data, anything else: bytes that fail as a stream would
 *              (truncated, corrupt), or that no stream can start with:
 *              at the finish, an LZARI header that announces more than a
 *              stream of the bytes left can expand to, and for LZW a
 *              first code that is no byte value.
 * A decoder waits for the end of a run of 0x00 or 0xFF bytes before it
 * starts the next stream with it. Padding, a header that cannot fit and a
 * stream whose first code fails give no output; a later stream that fails
 * further on may have given output in the calls that decoded it, and the
 * output of the whole streams is the first quorvin_decoder_whole_output
 * bytes: drop what came after them (quorvin_expand, the command, the
 * Python module and the npm package write nothing past them).
 * quorvin_decoder_stream_size then tells where the padding or trailing
 * data begins. A failure of the first stream is the failure. An LZH
 * stream has no end, so an LZH decoder reads its one stream to the end of
 * the input either way (quorvin_stream_end finds where one that padding
 * follows ends). */
QUORVIN_EXPORT quorvin_status quorvin_decoder_set_multistream(quorvin_decoder* decoder, int enable);

/* Takes compressed input and gives the expansion. Returns QUORVIN_OK while
 * the stream goes on, and QUORVIN_STREAM_END once it is complete and its
 * output all given: for LZW at the end code, for LZARI at the header's
 * length, for LZH when op is QUORVIN_FINISH and the input is used up. Input
 * after the end of a stream is not taken: in->pos stops there, so that a
 * caller can tell trailing data (in->pos < in->size at QUORVIN_STREAM_END).
 * A later call that brings input (in->pos < in->size) without a reset gets
 * QUORVIN_AFTER_END and takes nothing; one that brings none gets
 * QUORVIN_STREAM_END again. QUORVIN_FINISH tells that no input follows, so
 * that a stream that stops short is QUORVIN_TRUNCATED. A decoder set to read
 * several streams goes on to the next one instead (see
 * quorvin_decoder_set_multistream). After a failure the decoder must be
 * reset. */
QUORVIN_EXPORT quorvin_status quorvin_decode(quorvin_decoder* decoder, quorvin_out_buffer* out,
                                             quorvin_in_buffer* in, quorvin_end_op op);

/* After QUORVIN_STREAM_END: the bytes after the stream that the decoder had
 * already taken from the input of earlier calls (at most 64; usually none),
 * in front of what in->pos left. Sets *size; the bytes stay valid until the
 * next call on the decoder. A decoder that reads several streams keeps
 * them for the next and has none. */
QUORVIN_EXPORT const void* quorvin_decoder_unused(const quorvin_decoder* decoder, size_t* size);

/* The number of input bytes the stream has taken so far; at
 * QUORVIN_STREAM_END, the size of the whole compressed stream (of all the
 * whole streams, for a decoder that reads several); at
 * QUORVIN_TRAILING_DATA, the size of the whole streams before the trailing
 * data. */
QUORVIN_EXPORT uint64_t quorvin_decoder_stream_size(const quorvin_decoder* decoder);

/* The whole streams a decoder has read since it was made or reset, and the
 * bytes of output they gave. */
QUORVIN_EXPORT uint64_t quorvin_decoder_stream_count(const quorvin_decoder* decoder);
QUORVIN_EXPORT uint64_t quorvin_decoder_whole_output(const quorvin_decoder* decoder);

/* Experimental: after QUORVIN_TRAILING_DATA, whether what follows the whole
 * streams is padding (see quorvin_decoder_set_multistream): returns its
 * byte value, 0x00 or 0xFF, and sets *size (when size is not null) to its
 * length in bytes; returns -1 and sets *size to 0 for trailing data of any
 * other kind, and before QUORVIN_TRAILING_DATA. The command warns
 * "N bytes of padding after the stream ignored" for it, and the Python
 * module's TrailingDataError has padding = N. */
QUORVIN_EXPORT int quorvin_decoder_padding(const quorvin_decoder* decoder, uint64_t* size);

/* ---- Identification ------------------------------------------------------ */

/* The formats carry no magic number: identification tells the method that
 * wrote a file from the structure of its stream. The compressors are
 * deterministic, so a file that one of them wrote is what it writes again
 * for the file's expansion; an LZW or LZARI stream also has to end exactly
 * at the end of the file. A file is named only on such evidence, never on
 * likelihood: anything else is unknown, the empty file and the 4-byte
 * streams of an empty source (which raw data holds as often) included.
 *
 * The size that says a file's size is not known. */
#define QUORVIN_SIZE_UNKNOWN UINT64_MAX

/* How much of the file the evidence covers, weakest first: from
 * QUORVIN_EVIDENCE_STREAM_END on it covers the whole file. */
typedef enum quorvin_evidence {
    /* No method: method is 0. */
    QUORVIN_EVIDENCE_NONE = 0,
    /* The start of the file is what the method's compressor writes for its
     * expansion: the file's end was not seen, lies beyond the part that is
     * re-encoded (LZH files larger than that part), or differs in the last
     * bytes only (an LZH file that a later call of the file library wrote
     * into the same process). */
    QUORVIN_EVIDENCE_START = 1,
    /* An LZW or LZARI stream that ends exactly at the file's end, and whose
     * start re-encodes to the same bytes (all but the last bytes for an
     * LZARI file of a later call into the same process). */
    QUORVIN_EVIDENCE_STREAM_END = 2,
    /* The whole file is what the method's compressor writes for its
     * expansion (and an LZW or LZARI stream ends at the file's end). */
    QUORVIN_EVIDENCE_REENCODED = 3,
    QUORVIN_EVIDENCE_WIDTH_ = 0x7FFFFFFF /* no evidence */
} quorvin_evidence;

/* What identification found. text is a short English sentence, the same
 * for the same bytes however they were handed in, for example "LZW stream
 * ends with its end code and trailer at byte 1432 of 1432, re-encodes to
 * the same bytes". */
typedef struct quorvin_identification {
    quorvin_method method;     /* the method, or 0 when unknown */
    quorvin_evidence evidence; /* QUORVIN_EVIDENCE_NONE exactly when method is 0 */
    uint64_t file_size;        /* the bytes seen, or the size given when larger */
    uint64_t expanded_size;    /* the expansion of the bytes seen with method; 0 when unknown */
    char text[256];            /* NUL-terminated */
} quorvin_identification;

/* Identifies the method of a file from its first src_size bytes; file_size
 * is the whole file's size, or QUORVIN_SIZE_UNKNOWN. With src_size equal to
 * file_size the whole file is judged, and LZW and LZARI need their streams
 * to end at its end; with less, or an unknown size, only the start is
 * (QUORVIN_EVIDENCE_START at best). The first 256 KiB are re-encoded: a
 * whole file up to that size must re-encode to itself (but for its last
 * bytes, see QUORVIN_EVIDENCE_START), a larger one must do so in those
 * bytes, and LZW and LZARI streams are then expanded to their ends. At
 * most the first 4 MiB of the expansion are re-encoded: a start that
 * expands to more (long runs) must re-encode to itself in as much of it as
 * those give back, and its stream is judged as a larger file's
 * (QUORVIN_EVIDENCE_STREAM_END at best). Costs at most one expansion with
 * each method and one compression of 4 MiB, and far less for data that a
 * method rules out at its first bytes. Each thread keeps the identifier of its last call (see
 * quorvin_identifier_create), freed when the thread ends, so that a call
 * sets up no codecs and costs a small file a few microseconds. Returns
 * QUORVIN_OK, or QUORVIN_INVALID_ARGUMENT (also for a file_size below
 * src_size) or QUORVIN_OUT_OF_MEMORY; an unknown method is no failure. */
QUORVIN_EXPORT quorvin_status quorvin_identify(const void* src, size_t src_size, uint64_t file_size,
                                               quorvin_identification* result);

/* The same on a file given in pieces, for files read from streams and for
 * large ones (which the LZW and LZARI proofs must see to their end): feed
 * every piece in order with quorvin_identifier_update, then call
 * quorvin_identifier_finish. The answer and its text do not depend on how
 * the file was cut, and are those of quorvin_identify on the whole file
 * when the size was set (without it, the text of an unknown file may name
 * another reason). The identifier allocates about 3 MiB as it goes; a reset
 * starts another file with the same memory, which saves that allocation's
 * cost (about 0.2 ms) on every file of a batch. */
typedef struct quorvin_identifier quorvin_identifier;

QUORVIN_EXPORT quorvin_identifier* quorvin_identifier_create(void);
QUORVIN_EXPORT void quorvin_identifier_free(quorvin_identifier* identifier);
QUORVIN_EXPORT quorvin_status quorvin_identifier_reset(quorvin_identifier* identifier);
/* Experimental: called on the calling thread as identification goes, with
 * the file's bytes judged so far and the size set (QUORVIN_SIZE_UNKNOWN
 * when none is): after each 64 KiB of the file, and after each MiB that a
 * method expands (or re-encodes) in between, so that a file of long runs
 * that expands a thousandfold reports as it goes. A non-zero return stops
 * identification: the running update or finish returns QUORVIN_CANCELED,
 * and so does every later one until a reset. It may not call its own
 * identifier: such a call (an update, a finish, a reset, a setting) is
 * refused with QUORVIN_REENTERED and changes nothing. Freeing the
 * identifier from it ends the running call, which returns
 * QUORVIN_REENTERED and frees the identifier as it returns. An exception
 * it throws (from C++) ends the running call with QUORVIN_CALLBACK_FAILED,
 * as every later one until a reset. */
typedef int (*quorvin_identify_progress_fn)(void* opaque, uint64_t judged, uint64_t file_size);
/* Experimental: the identifier's progress function (null for none), kept
 * over resets. */
QUORVIN_EXPORT quorvin_status quorvin_identifier_set_progress(quorvin_identifier* identifier,
                                                              quorvin_identify_progress_fn fn, void* opaque);
/* The whole file's size, before the first piece, when it is known: it lets
 * an LZARI header be checked before any expansion, and tells finish that
 * the pieces given were only the file's start when fewer arrived. */
QUORVIN_EXPORT quorvin_status quorvin_identifier_set_file_size(quorvin_identifier* identifier, uint64_t size);
/* Takes the next piece. Returns QUORVIN_OK while more of the file can
 * change the answer, and QUORVIN_STREAM_END once no more can (every method
 * but one ruled out whose evidence is complete, or all of them): the caller
 * may then stop reading and finish. QUORVIN_INVALID_ARGUMENT for bytes
 * past the size that was set. */
QUORVIN_EXPORT quorvin_status quorvin_identifier_update(quorvin_identifier* identifier, const void* src,
                                                        size_t size);
/* The answer for the pieces given: the file ends after them unless a larger
 * size was set. The identifier must be reset before another file. An
 * update or finish that fails (QUORVIN_OUT_OF_MEMORY, QUORVIN_CANCELED...)
 * leaves its status for every later one until a reset. */
QUORVIN_EXPORT quorvin_status quorvin_identifier_finish(quorvin_identifier* identifier,
                                                        quorvin_identification* result);

/* ---- Scanning ------------------------------------------------------------ */

/* Experimental: every stream of the methods that lies inside a larger
 * image (a flash dump, a firmware image, a container), at any offset.
 *
 * At each offset a fast test per method, which never turns away a stream
 * the compressor wrote, picks the few where one may start, and there the
 * method's decoder expands the bytes and its encoder compresses the
 * expansion again: a stream is reported only when the re-encoding is
 * exactly the image's bytes from the offset to the stream's end. So a
 * reported method and start are never wrong. An LZW or LZARI stream's end
 * is exact. An LZH stream has no end mark: every end at which the bytes
 * re-encode to themselves lies in end_min..end_max, and end is the one that
 * another stream or the image's end follows at once, else the first that
 * 8 bytes of 0x00 or 0xFF follow (padding), else the last; it never runs
 * into another stream reported, nor (when only some methods are looked
 * for) into a strong stream of a method with an end mark that is not.
 *
 * Short streams happen by chance in other data. A proven stream is strong
 * from these sizes on: LZW 64 bytes, or 24 and smaller than its expansion;
 * LZARI 96; LZH 96 and smaller than its expansion, or 1 KiB. Shorter ones
 * (from LZW 16, LZARI and LZH 32 bytes; LZH runs of literals below 1 KiB
 * not at all) are weak, reported only when asked for, and never in place
 * of a strong one: asking for them changes no strong stream. A stream inside a longer one of the same method (its
 * tail, which re-encodes too) is not reported. A strong LZW or LZARI
 * stream is kept before any LZH stream that overlaps it, and an LZH start
 * inside it is not a stream; of other overlapping streams the strong,
 * then the one with an end mark, then the longer is kept.
 *
 * The answer is the same for any number of threads. Memory: about 700 KiB
 * per thread for the start tests and the LZH end search, the decoders and
 * encoders of the proofs (made when a first proof needs them, up to 1.1 MiB
 * a thread), and during an LZH proof the stream's expansion. Two LZH
 * streams back to back are one hit when the first ends with a full group
 * (8 items; a stream all of literals does when its expansion is a multiple
 * of 8 bytes) and the second is all literals (bytes that do not compress)
 * sharing no 3 bytes with the first's last 4 KiB: their bytes are then
 * exactly the one stream of the two expansions, and nothing in them marks
 * where the first ends (end_min..end_max holds it when it lies within
 * 4 KiB of the second's end). Likewise a short LZH stream right after an
 * LZH stream of incompressible bytes is often read, to its end, as more
 * of the first, which re-encodes as well: one hit (31 of 120 generated
 * pairs whose second stream held 300 bytes to 3 KB). */
typedef struct quorvin_scanner quorvin_scanner;

typedef enum quorvin_scan_option {
    /* Bits (1u << method) of the methods looked for; 0, the default, is all. */
    QUORVIN_SCAN_METHODS = 1,
    /* Threads: 1 (the default) scans on the calling thread, 0 on as many
     * as the process may run on (quorvin_available_cores()), at most
     * QUORVIN_THREADS_MAX. */
    QUORVIN_SCAN_THREADS = 2,
    /* Non-zero: weak streams are reported too (QUORVIN_HIT_WEAK). */
    QUORVIN_SCAN_WEAK = 3,
    /* A stream whose length header announces more than this is not looked
     * for (0, the default: no cap). Faster on large images, and not exact:
     * a larger stream is missed. */
    QUORVIN_SCAN_MAX_HEADER_LENGTH = 4,
    QUORVIN_SCAN_OPTION_LOWEST_ = -0x7FFFFFFF - 1, /* no option */
    QUORVIN_SCAN_OPTION_WIDTH_ = 0x7FFFFFFF        /* no option */
} quorvin_scan_option;

/* How a hit's end was found. */
typedef enum quorvin_end_rule {
    QUORVIN_END_MARKED = 0,              /* the stream's format marks it: exact */
    QUORVIN_END_NEXT = 1,                /* another stream follows at once */
    QUORVIN_END_PADDING = 2,             /* the first valid end that 8 bytes of 0x00 or 0xFF follow */
    QUORVIN_END_LAST = 3,                /* the last valid end */
    QUORVIN_END_IMAGE = 4,               /* the image ends there */
    QUORVIN_END_RULE_WIDTH_ = 0x7FFFFFFF /* no rule */
} quorvin_end_rule;

/* quorvin_scan_hit.flags: a stream below the strong sizes. */
#define QUORVIN_HIT_WEAK 1u
/* quorvin_scan_hit.flags: an LZH stream whose first two bytes continue
 * the padding before it and that begins with groups of literals, of which
 * a later start (at most 256 bytes on) proves as well with the same ends:
 * those groups may be the stream's first bytes or the padding's last bytes
 * and other data before the stream, and the bytes alone cannot tell.
 * offset is the earlier start, expanded_size the expansion from there. */
#define QUORVIN_HIT_LATER_START 2u

typedef struct quorvin_scan_hit {
    uint64_t offset;        /* the stream's first byte in the image */
    uint64_t end;           /* the byte after its last */
    uint64_t expanded_size; /* the expansion of [offset, end) */
    uint64_t end_min;       /* the valid ends: end_min == end_max == end but for LZH */
    uint64_t end_max;
    quorvin_method method;
    quorvin_end_rule end_rule;
    unsigned flags; /* QUORVIN_HIT_ bits */
} quorvin_scan_hit;

/* Called once per stream found, in offset order, after the whole image is
 * scanned; a non-zero return stops the scan (QUORVIN_CANCELED). */
typedef int (*quorvin_scan_hit_fn)(void* opaque, const quorvin_scan_hit* hit);
/* Called on the calling thread as the scan goes, with the bytes scanned
 * and the image's size; a non-zero return stops it (QUORVIN_CANCELED). */
typedef int (*quorvin_scan_progress_fn)(void* opaque, uint64_t scanned, uint64_t size);

/* Experimental: the name of an end rule, as `quorvin --scan --json` prints
 * it: "marked", "next", "padding", "last" or "image_end"; null for a value
 * that is no rule. */
QUORVIN_EXPORT const char* quorvin_end_rule_name(quorvin_end_rule rule);
/* Experimental: a scanner with the default options, or null when memory
 * is short. */
QUORVIN_EXPORT quorvin_scanner* quorvin_scanner_create(void);
/* Experimental: frees a scanner; null is allowed. */
QUORVIN_EXPORT void quorvin_scanner_free(quorvin_scanner* scanner);
/* Experimental: sets an option; QUORVIN_INVALID_ARGUMENT for an unknown
 * option or method bit. */
QUORVIN_EXPORT quorvin_status quorvin_scanner_set(quorvin_scanner* scanner, quorvin_scan_option option, uint64_t value);
/* Experimental: the progress function (null for none). */
QUORVIN_EXPORT quorvin_status quorvin_scanner_set_progress(quorvin_scanner* scanner, quorvin_scan_progress_fn fn,
                                                           void* opaque);
/* Experimental: scans image[0..size) and calls on_hit (which may be null)
 * for each stream found. Returns QUORVIN_OK, QUORVIN_CANCELED,
 * QUORVIN_OUT_OF_MEMORY, QUORVIN_THREAD_FAILED or
 * QUORVIN_INVALID_ARGUMENT. */
QUORVIN_EXPORT quorvin_status quorvin_scan(quorvin_scanner* scanner, const void* image, size_t size,
                                           quorvin_scan_hit_fn on_hit, void* opaque);
/* Experimental: scans the regular file open for reading on fd, with the
 * hits that quorvin_scan() gives for its bytes, reading it by offset (its
 * file offset is left alone) a window at a time: no more of it is in
 * memory than 320 KiB a thread, and the bytes of a stream that reaches
 * beyond its window while it is proven. QUORVIN_INVALID_ARGUMENT for a
 * descriptor of no regular file, QUORVIN_READ_FAILED when a read fails,
 * else as quorvin_scan(). */
QUORVIN_EXPORT quorvin_status quorvin_scan_fd(quorvin_scanner* scanner, int fd, quorvin_scan_hit_fn on_hit,
                                              void* opaque);

#ifdef __cplusplus
}
#endif

#endif
