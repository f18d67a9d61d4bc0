// SPDX-License-Identifier: MIT
/** The three methods, by the names the command uses. */
export type Method = "lzh" | "lzari" | "lzw";

/** Bytes the functions accept: any typed array, a DataView or an ArrayBuffer. */
export type Bytes = ArrayBufferView | ArrayBuffer;

/** Resolves once the WebAssembly module is loaded; the classes need it. */
export const ready: Promise<void>;

export const methods: readonly Method[];

/**
 * A failure of the library, with its status: -1 CORRUPT, -2 TRUNCATED,
 * -3 DST_TOO_SMALL, -4 INPUT_TOO_LARGE, -5 LENGTH_MISMATCH,
 * -6 OUT_OF_MEMORY, -7 INVALID_ARGUMENT, and 2 TRAILING_DATA when
 * expand() found bytes after a complete stream.
 */
export class QuorvinError extends Error {
  readonly name: "QuorvinError";
  /** The library's status (quorvin_status). */
  readonly status: number;
  /** The status's name without the QUORVIN_ prefix, as "CORRUPT". */
  readonly code: string;
  /** What was produced before the failure, when there was output. */
  readonly output?: Uint8Array;
}

/** Compresses data: the bytes the method's file library writes. */
export function compress(data: Bytes, method: Method): Promise<Uint8Array>;

/**
 * Expands one whole stream. A damaged or truncated one rejects with a
 * QuorvinError; so do bytes after the end of the stream (TRAILING_DATA),
 * with the expansion in its output.
 */
export function expand(data: Bytes, method: Method): Promise<Uint8Array>;

export interface Identification {
  /** The method that wrote these bytes, or null when they prove none. */
  method: Method | null;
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
export function identify(data: Bytes): Promise<Identification>;

export interface MethodInfo {
  name: Method;
  /** The suffix the command gives a compressed file, as ".qlzw". */
  suffix: string;
  /** What a decoder of the method can detect, as a line of text. */
  detects: string;
}

/** The library's table of methods, in the order LZH, LZARI, LZW. */
export function methodTable(): Promise<MethodInfo[]>;

/** The library's version, as "1.2.0"; the package has the same. */
export function version(): Promise<string>;

export interface EncoderOptions {
  /** The total input length, told before the first byte: LZARI writes it in its header and otherwise keeps the input until finish(). */
  size?: number | bigint;
}

/** A streaming compressor: input in pieces of any size. Construct after `await ready`, or with Encoder.create(). */
export class Encoder {
  constructor(method: Method, options?: EncoderOptions);
  static create(method: Method, options?: EncoderOptions): Promise<Encoder>;
  /** Takes more input; returns the compressed bytes completed so far. */
  push(data: Bytes): Uint8Array;
  /** Takes the last input (optional); returns the rest of the stream. */
  finish(data?: Bytes): Uint8Array;
  /** Frees the library's context now instead of at garbage collection. */
  free(): void;
  readonly ended: boolean;
  readonly bytesIn: number;
  readonly bytesOut: number;
}

/** A streaming expander. Construct after `await ready`, or with Decoder.create(). */
export class Decoder {
  constructor(method: Method);
  static create(method: Method): Promise<Decoder>;
  /** Takes more compressed input; returns its expansion so far. */
  push(data: Bytes): Uint8Array;
  /** Takes the last input (optional): a stream that stops short throws TRUNCATED. */
  finish(data?: Bytes): Uint8Array;
  free(): void;
  /** True once the stream's end (the LZW end code, the LZARI header's length, or finish() for LZH) was reached. */
  readonly ended: boolean;
  /** After the end: the bytes that followed the stream. */
  readonly unused: Uint8Array;
  /** After the end: the compressed stream's length. */
  readonly streamSize: number;
  readonly bytesIn: number;
  readonly bytesOut: number;
}

/** A TransformStream that compresses. */
export function compressionStream(method: Method, options?: EncoderOptions): TransformStream<Bytes, Uint8Array>;
/** A TransformStream that expands. */
export function expansionStream(method: Method): TransformStream<Bytes, Uint8Array>;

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
