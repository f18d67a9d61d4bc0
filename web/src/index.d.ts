// SPDX-License-Identifier: MIT
declare global {
  // Symbol.dispose, which the classes have for `using`, for a program
  // whose lib option predates it (as Node's own types declare it).
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}

/** The three methods, by the names the command uses. */
export type MethodName = "lzh" | "lzari" | "lzw";

/** A method's name in lower, upper or capitalised case: "lzw", "LZW", "Lzw" (at run time any case). */
export type Method = MethodName | Uppercase<MethodName> | Capitalize<MethodName>;

/** Bytes the functions accept: any typed array, a DataView, an ArrayBuffer or a SharedArrayBuffer. */
export type Bytes = ArrayBufferView | ArrayBufferLike;

/** Resolves once the WebAssembly module is loaded; the classes need it. */
export const ready: Promise<void>;

/** The names of the library's methods, in its table's order; filled once ready resolves. */
export const methods: readonly MethodName[];

/**
 * A failure of the library, with its status: -1 CORRUPT, -2 TRUNCATED,
 * -3 DST_TOO_SMALL (also an expansion past maxLength), -4 INPUT_TOO_LARGE,
 * -5 LENGTH_MISMATCH, -6 OUT_OF_MEMORY, -7 INVALID_ARGUMENT, and
 * 2 TRAILING_DATA when expand() found bytes after a complete stream.
 */
export class QuorvinError extends Error {
  readonly name: "QuorvinError";
  /** The library's status (quorvin_status). */
  readonly status: number;
  /** The status's name without the QUORVIN_ prefix, as "CORRUPT". */
  readonly code: string;
  /** What was produced before the failure, when there was output; for TRAILING_DATA, the whole streams' expansion. */
  readonly output?: Uint8Array;
  /** TRAILING_DATA: the length of the run of 0x00 or 0xFF bytes to the end that followed the streams (padding), or 0. */
  readonly padding?: number;
  /** TRAILING_DATA: the padding's byte value, 0x00 or 0xFF, or null when the bytes after the streams are no padding. */
  readonly paddingByte?: number | null;
  /** TRAILING_DATA: the length of the whole streams, where the bytes that are none begin. */
  readonly streamSize?: number;
}

export interface CallOptions {
  /** Stops the call when it aborts: the promise rejects with the signal's reason. */
  signal?: AbortSignal;
}

export interface ExpandOptions extends CallOptions {
  /** The most bytes the expansion may have: past it, a QuorvinError DST_TOO_SMALL whose output is the first maxLength bytes. */
  maxLength?: number;
}

/** Compresses data: the bytes the method's file library writes. */
export function compress(data: Bytes, method: Method, options?: CallOptions): Promise<Uint8Array>;

/**
 * Expands the whole streams of data, one after another (LZW and LZARI
 * streams may be concatenated). A damaged or truncated first stream rejects
 * with a QuorvinError; so do bytes after the last whole stream that are no
 * stream (TRAILING_DATA, with the whole streams' expansion in its output
 * and padding for a run of 0x00 or 0xFF bytes to the end), and an
 * expansion past maxLength. A method of "auto" is the one identify() names
 * (INVALID_ARGUMENT when it names none).
 */
export function expand(data: Bytes, method: Method | "auto", options?: ExpandOptions): Promise<Uint8Array>;

export interface Identification {
  /** The method that wrote these bytes, or null when they prove none. */
  method: MethodName | null;
  /**
   * How much of the file the proof covers: its start re-encodes to itself
   * ("start"), an LZW or LZARI stream ends exactly at its end as well
   * ("stream-end"), or all of it re-encodes to itself ("re-encoded"); null
   * when method is.
   */
  proof: "start" | "stream-end" | "re-encoded" | null;
  /** The library's sentence on what the bytes showed. */
  evidence: string;
}

/** The method that wrote a whole file, as far as its bytes prove it. */
export function identify(data: Bytes, options?: CallOptions): Promise<Identification>;

/** A stream that scan() found inside an image. */
export interface ScanHit {
  /** Its first byte in the image, and the byte after its last. */
  offset: number;
  end: number;
  method: MethodName;
  /** The size of the expansion of [offset, end). */
  expandedSize: number;
  /** Too short to rule out chance (returned only with the weak option). */
  weak: boolean;
  /** The valid ends: both end but for LZH, whose true end lies between them. */
  endMin: number;
  endMax: number;
  /**
   * How end was chosen: "marked" (the format marks it: LZW, LZARI), and for
   * LZH "next" (another stream follows at once), "padding" (the first valid
   * end that 8 bytes of 0x00 or 0xFF follow), "last" (the last valid end) or
   * "image_end".
   */
  endRule: "marked" | "next" | "padding" | "last" | "image_end";
}

export interface ScanOptions extends CallOptions {
  /** The methods looked for (all by default). */
  methods?: Method[];
  /** Also streams too short to be sure of. */
  weak?: boolean;
}

/**
 * The streams inside data, an image such as a flash dump, at any offset:
 * each one's bytes are exactly what its method's compressor writes for
 * their expansion. In offset order.
 */
export function scan(data: Bytes, options?: ScanOptions): Promise<ScanHit[]>;

export interface MethodInfo {
  name: MethodName;
  /** The suffix the command gives a compressed file, as ".qlzw". */
  suffix: string;
  /** A line that describes the format. */
  summary: string;
  /** What a decoder of the method can detect, as a line of text. */
  detects: string;
}

/** The library's table of methods, in the order LZH, LZARI, LZW. */
export function methodTable(): Promise<MethodInfo[]>;

/** The library's version, as "1.2.0"; the package has the same. */
export function version(): Promise<string>;

export interface StreamOptions {
  /** Frees the stream when it aborts; its calls then throw the signal's reason. */
  signal?: AbortSignal;
}

export interface EncoderOptions extends StreamOptions {
  /** The total input length, told before the first byte: LZARI writes it in its header and otherwise keeps the input until finish(). */
  size?: number | bigint;
}

export interface DecoderOptions extends StreamOptions {
  /**
   * Reads whole streams one after another, as expand() does (the default of
   * expansionStream): output past the first stream is given once its stream
   * is whole, and bytes after the last that are none end it with a
   * QuorvinError TRAILING_DATA. Without it a decoder stops at the end of its
   * one stream and keeps what follows in unused.
   */
  multistream?: boolean;
  /** The most bytes the expansion may have: past it, a QuorvinError DST_TOO_SMALL whose output ends at the limit. */
  maxLength?: number;
}

/**
 * A streaming compressor: input in pieces of any size. Construct after
 * `await ready`, or with Encoder.create(). It takes the library's memory
 * at its first input and gives it back at its end, on failure, with
 * free() or `using`, when its signal aborts, or when it is collected.
 */
export class Encoder {
  constructor(method: Method, options?: EncoderOptions);
  static create(method: Method, options?: EncoderOptions): Promise<Encoder>;
  /** Takes more input; returns the compressed bytes completed so far. */
  push(data: Bytes): Uint8Array;
  /** Takes the last input (optional); returns the rest of the stream. */
  finish(data?: Bytes): Uint8Array;
  /** Frees the library's context now instead of at garbage collection. */
  free(): void;
  /** The same as free(), for `using`. */
  [Symbol.dispose](): void;
  readonly ended: boolean;
  readonly bytesIn: number;
  readonly bytesOut: number;
}

/** A streaming expander. Construct after `await ready`, or with Decoder.create(). */
export class Decoder {
  constructor(method: Method, options?: DecoderOptions);
  static create(method: Method, options?: DecoderOptions): Promise<Decoder>;
  /** Takes more compressed input; returns its expansion so far. */
  push(data: Bytes): Uint8Array;
  /** Takes the last input (optional): a stream that stops short throws TRUNCATED. */
  finish(data?: Bytes): Uint8Array;
  free(): void;
  [Symbol.dispose](): void;
  /** True once the stream's end (the LZW end code, the LZARI header's length, or finish() for LZH) was reached. */
  readonly ended: boolean;
  /** After the end: the bytes that followed the stream. */
  readonly unused: Uint8Array;
  /** After the end: the compressed stream's length. */
  readonly streamSize: number;
  readonly bytesIn: number;
  readonly bytesOut: number;
}

/** A TransformStream that compresses; an abort of its signal errors it, a cancel or abort frees it. */
export function compressionStream(method: Method, options?: EncoderOptions): TransformStream<Bytes, Uint8Array>;
/** A TransformStream that expands, with the options of Decoder. */
export function expansionStream(method: Method, options?: DecoderOptions): TransformStream<Bytes, Uint8Array>;

declare const quorvin: {
  ready: typeof ready;
  methods: typeof methods;
  compress: typeof compress;
  expand: typeof expand;
  identify: typeof identify;
  methodTable: typeof methodTable;
  version: typeof version;
  Encoder: typeof Encoder;
  Decoder: typeof Decoder;
  QuorvinError: typeof QuorvinError;
  compressionStream: typeof compressionStream;
  expansionStream: typeof expansionStream;
};
export default quorvin;
