// SPDX-License-Identifier: MIT
// The JavaScript interface over the WebAssembly build of libquorvin. This
// file is the body of every entry point (ES module, CommonJS, the page's
// worker): tools/assemble.mjs puts the emscripten loader in front of it and
// the entry point's exports behind it. bindQuorvin takes the loader's
// factory and returns the interface; the module loads as soon as it is
// called, and every asynchronous function waits for it.

// eslint-disable-next-line no-unused-vars
function bindQuorvin(createModule, moduleArguments) {
  "use strict";

  const kMethodNames = ["lzh", "lzari", "lzw"];
  const kStatusNames = {
    0: "OK",
    1: "STREAM_END",
    2: "TRAILING_DATA",
    [-1]: "CORRUPT",
    [-2]: "TRUNCATED",
    [-3]: "DST_TOO_SMALL",
    [-4]: "INPUT_TOO_LARGE",
    [-5]: "LENGTH_MISMATCH",
    [-6]: "OUT_OF_MEMORY",
    [-7]: "INVALID_ARGUMENT",
  };
  const kStreamEnd = 1;
  const kTrailingData = 2;
  const kInvalidArgument = -7;
  const kContinue = 0;
  const kFinish = 1;
  // Output is given in pieces of this size; input is copied in pieces of at
  // most this size, so that a large buffer never needs a second copy of
  // itself in the module's memory.
  const kPiece = 1 << 20;

  let wasm = null;
  const ready = createModule(moduleArguments || {}).then((module) => {
    wasm = module;
  });

  class QuorvinError extends Error {
    constructor(status, message, output) {
      super(message);
      this.name = "QuorvinError";
      this.status = status;
      this.code = kStatusNames[status] || "UNKNOWN";
      if (output !== undefined) this.output = output;
    }
  }

  function cString(pointer) {
    const heap = wasm.HEAPU8;
    let end = pointer;
    while (heap[end] !== 0) end++;
    let text = "";
    for (let i = pointer; i < end; i++) text += String.fromCharCode(heap[i]);
    return text;
  }

  function statusError(status, output) {
    return new QuorvinError(status, cString(wasm._quorvin_status_string(status)), output);
  }

  function methodOf(name) {
    if (typeof name !== "string" || !kMethodNames.includes(name.toLowerCase()))
      throw new QuorvinError(kInvalidArgument,
        `unknown method ${JSON.stringify(name)}: expected one of ${kMethodNames.join(", ")}`);
    const bytes = new TextEncoder().encode(name + "\0");
    const pointer = allocate(bytes.length);
    wasm.HEAPU8.set(bytes, pointer);
    const method = wasm._quorvin_method_from_name(pointer);
    wasm._free(pointer);
    return method;
  }

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    throw new TypeError("data must be a Uint8Array, another typed array, a DataView or an ArrayBuffer");
  }

  function allocate(size) {
    const pointer = wasm._malloc(Math.max(size, 1));
    if (pointer === 0) throw statusError(-6);
    return pointer;
  }

  function concat(pieces, total) {
    if (pieces.length === 1) return pieces[0];
    if (pieces.length === 0) return new Uint8Array(0);
    const whole = new Uint8Array(total);
    let at = 0;
    for (const piece of pieces) {
      whole.set(piece, at);
      at += piece.length;
    }
    return whole;
  }

  // A context of the library with its in and out buffer structs (three
  // 32-bit words each: pointer, size, position) and its output piece.
  class Context {
    constructor(isEncoder, method) {
      this.isEncoder = isEncoder;
      this.handle = isEncoder ? wasm._quorvin_encoder_create(method) : wasm._quorvin_decoder_create(method);
      if (this.handle === 0) throw statusError(-6);
      this.structs = allocate(24);
      this.outPiece = allocate(kPiece);
      this.inPiece = 0;
      this.inCapacity = 0;
      this.pieces = [];
      this.total = 0;
    }

    free() {
      if (this.handle === 0) return;
      if (this.isEncoder) wasm._quorvin_encoder_free(this.handle);
      else wasm._quorvin_decoder_free(this.handle);
      wasm._free(this.structs);
      wasm._free(this.outPiece);
      if (this.inPiece !== 0) wasm._free(this.inPiece);
      this.handle = 0;
    }

    // Copies bytes into the module as the input of the next calls.
    stage(bytes) {
      if (bytes.length > this.inCapacity) {
        if (this.inPiece !== 0) wasm._free(this.inPiece);
        this.inPiece = allocate(bytes.length);
        this.inCapacity = bytes.length;
      }
      wasm.HEAPU8.set(bytes, this.inPiece);
      const words = wasm.HEAPU32;
      const at = this.structs >>> 2;
      words[at] = this.inPiece;
      words[at + 1] = bytes.length;
      words[at + 2] = 0;
    }

    inLeft() {
      const words = wasm.HEAPU32;
      const at = this.structs >>> 2;
      return words[at + 1] - words[at + 2];
    }

    // One call of quorvin_encode or quorvin_decode on the staged input;
    // keeps what it wrote. Returns the status and whether the output piece
    // was filled.
    step(op) {
      const words = wasm.HEAPU32;
      const out = (this.structs >>> 2) + 3;
      words[out] = this.outPiece;
      words[out + 1] = kPiece;
      words[out + 2] = 0;
      const call = this.isEncoder ? wasm._quorvin_encode : wasm._quorvin_decode;
      const status = call(this.handle, this.structs + 12, this.structs, op);
      const written = wasm.HEAPU32[out + 2];
      if (written > 0) {
        this.pieces.push(wasm.HEAPU8.slice(this.outPiece, this.outPiece + written));
        this.total += written;
      }
      return { status, written, full: written === kPiece };
    }

    take() {
      const output = concat(this.pieces, this.total);
      this.pieces = [];
      this.total = 0;
      return output;
    }
  }

  // The streaming side shared by Encoder and Decoder: input in pieces of
  // any size, the output each call produced.
  class Stream {
    constructor(isEncoder, method) {
      if (wasm === null) throw new Error("the WebAssembly module is still loading: await quorvin.ready first");
      this.context = new Context(isEncoder, methodOf(method));
      this.ended = false;
      this.bytesIn = 0;
      this.bytesOut = 0;
      registry.register(this, this.context, this);
    }

    // Runs data through the context and returns the output it gave. With
    // finish it goes on to the stream's end. A decoder stops at the end of
    // its stream and keeps the bytes after it in unused.
    run(data, finish) {
      const context = this.context;
      if (context === null) throw new Error(this.ended ? "the stream has ended" : "the stream has failed");
      const bytes = data === undefined ? new Uint8Array(0) : bytesOf(data);
      try {
        let at = 0;
        do {
          const piece = bytes.subarray(at, at + kPiece);
          at += piece.length;
          const last = finish && at === bytes.length;
          context.stage(piece);
          for (;;) {
            const left = context.inLeft();
            const { status, full, written } = context.step(last ? kFinish : kContinue);
            if (status < 0) throw statusError(status, context.take());
            if (status === kStreamEnd) {
              this.ended = true;
              if (!context.isEncoder) this.keepUnused(piece.subarray(piece.length - context.inLeft()), bytes.subarray(at));
              break;
            }
            if (!last && !full && context.inLeft() === 0) break;
            if (!full && written === 0 && context.inLeft() === left)
              throw new QuorvinError(kInvalidArgument, "the library's stream call made no progress", context.take());
          }
        } while (!this.ended && at < bytes.length);
        this.bytesIn += bytes.length;
        const output = context.take();
        this.bytesOut += output.length;
        if (this.ended) this.release();
        return output;
      } catch (error) {
        this.release();
        throw error;
      }
    }

    keepUnused(restOfPiece, afterPiece) {
      const words = wasm.HEAPU32;
      const sizePointer = this.context.structs + 12;
      const pointer = wasm._quorvin_decoder_unused(this.context.handle, sizePointer);
      const held = wasm.HEAPU8.slice(pointer, pointer + words[sizePointer >>> 2]);
      this.streamSize = Number(wasm._quorvin_decoder_stream_size(this.context.handle));
      this.unused = concat([held, restOfPiece, afterPiece], held.length + restOfPiece.length + afterPiece.length);
    }

    release() {
      if (this.context === null) return;
      registry.unregister(this);
      this.context.free();
      this.context = null;
    }

    // Frees the library's context now rather than when the object is
    // collected; the stream cannot be used afterwards.
    free() {
      this.release();
    }
  }

  const registry = new FinalizationRegistry((context) => context.free());

  class Encoder extends Stream {
    // options.size pledges the whole input's length: LZARI writes it in its
    // header at once instead of keeping the input until finish().
    constructor(method, options) {
      super(true, method);
      const size = options && options.size;
      if (size !== undefined && size !== null) {
        const status = wasm._quorvin_encoder_set_pledged_size(this.context.handle, BigInt(size));
        if (status < 0) {
          this.release();
          throw statusError(status);
        }
      }
    }

    static async create(method, options) {
      await ready;
      return new Encoder(method, options);
    }

    // Takes more input and returns the compressed bytes it completed.
    push(data) {
      return this.run(data, false);
    }

    // Takes the last input and returns the rest of the stream.
    finish(data) {
      return this.run(data, true);
    }
  }

  class Decoder extends Stream {
    constructor(method) {
      super(false, method);
      this.unused = new Uint8Array(0);
      this.streamSize = 0;
    }

    static async create(method) {
      await ready;
      return new Decoder(method);
    }

    // Takes more compressed input and returns what it expands to. Once the
    // stream has ended (ended is true), the bytes after it are in unused.
    push(data) {
      return this.ended ? this.trail(data) : this.run(data, false);
    }

    // Takes the last input: a stream that stops short is TRUNCATED.
    finish(data) {
      return this.ended ? this.trail(data) : this.run(data, true);
    }

    trail(data) {
      const bytes = data === undefined ? new Uint8Array(0) : bytesOf(data);
      this.unused = concat([this.unused, bytes], this.unused.length + bytes.length);
      return new Uint8Array(0);
    }
  }

  async function compress(data, method) {
    await ready;
    const bytes = bytesOf(data);
    const encoder = new Encoder(method, { size: bytes.length });
    return encoder.finish(bytes);
  }

  // Expands one whole stream. Bytes after it are an error (TRAILING_DATA)
  // that carries the expansion in output; so is a damaged stream, with what
  // it gave before the damage.
  async function expand(data, method) {
    await ready;
    const decoder = new Decoder(method);
    const output = decoder.finish(bytesOf(data));
    if (decoder.unused.length > 0) {
      const error = statusError(kTrailingData, output);
      error.message += `: ${decoder.unused.length} bytes after the stream's ${decoder.streamSize}`;
      throw error;
    }
    return output;
  }

  // The method that wrote data, a whole file, as far as its bytes prove it:
  // { method: "lzh" | "lzari" | "lzw" | null, proof, evidence }, with the
  // library's sentence in evidence and how much of the file it covers in
  // proof ("start", "stream-end", "re-encoded", or null).
  const kProofs = [null, "start", "stream-end", "re-encoded"];
  async function identify(data) {
    await ready;
    const bytes = bytesOf(data);
    const source = allocate(bytes.length);
    const kText = 256;
    const scratch = allocate(4 + kText);
    try {
      wasm.HEAPU8.set(bytes, source);
      const method = wasm._quorvin_web_identify(source, bytes.length, scratch, scratch + 4, kText);
      if (method < 0) throw statusError(method);
      const name = method === 0 ? null : cString(wasm._quorvin_method_name(method));
      const proof = kProofs[wasm.HEAPU32[scratch >>> 2]] || null;
      return { method: name, proof, evidence: cString(scratch + 4) };
    } finally {
      wasm._free(source);
      wasm._free(scratch);
    }
  }

  // The library's table of methods: each one's name, the suffix the
  // command gives its files and what its decoder can detect.
  async function methodTable() {
    await ready;
    return kMethodNames.map((name) => {
      const method = methodOf(name);
      return { name, suffix: cString(wasm._quorvin_web_suffix(method)), detects: cString(wasm._quorvin_web_detects(method)) };
    });
  }

  function transform(makeStream) {
    let stream = null;
    return new TransformStream({
      async start() {
        stream = await makeStream();
      },
      transform(chunk, controller) {
        const output = stream.push(chunk);
        if (output.length > 0) controller.enqueue(output);
      },
      flush(controller) {
        const output = stream.finish();
        if (output.length > 0) controller.enqueue(output);
      },
    });
  }

  return {
    ready,
    methods: Object.freeze(kMethodNames.slice()),
    compress,
    expand,
    identify,
    methodTable,
    version: async () => {
      await ready;
      return cString(wasm._quorvin_version());
    },
    Encoder,
    Decoder,
    QuorvinError,
    compressionStream: (method, options) => transform(() => Encoder.create(method, options)),
    expansionStream: (method) => transform(() => Decoder.create(method)),
  };
}
