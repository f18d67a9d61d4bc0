// SPDX-License-Identifier: MIT
// The JavaScript interface over the WebAssembly build of libquorvin. This
// file is the body of every entry point (ES module, CommonJS, the page's
// worker): tools/assemble.mjs puts the entry's way to the emscripten loader
// in front of it and the entry's exports behind it. bindQuorvin takes the
// loader's factory (a function that returns a promise of the module) and
// returns the interface; the module loads as soon as it is called, and
// every asynchronous function waits for it.
//
// Every pointer the module returns is read as unsigned (>>> 0): the memory
// may grow to 4 GiB, and addresses past 2 GiB come back as negative i32.

// eslint-disable-next-line no-unused-vars
function bindQuorvin(createModule, moduleArguments) {
  "use strict";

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
  const kDstTooSmall = -3;
  const kInputTooLarge = -4;
  const kOutOfMemory = -6;
  const kInvalidArgument = -7;
  const kContinue = 0;
  const kFinish = 1;
  // Input is copied into the module, and output out of it, in pieces of at
  // most this size, through one work area that every stream shares (the
  // calls are synchronous): a stream holds nothing but its context, and a
  // large buffer never needs a second copy of itself in the module.
  const kPiece = 1 << 20;

  let wasm = null;
  let rows = null;
  const methods = [];
  const ready = createModule(moduleArguments || {}).then((module) => {
    wasm = module;
    rows = readTable();
    methods.push(...rows.map((row) => row.name));
    Object.freeze(methods);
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
    let end = pointer >>> 0;
    while (heap[end] !== 0) end++;
    let text = "";
    for (let i = pointer >>> 0; i < end; i++) text += String.fromCharCode(heap[i]);
    return text;
  }

  function statusError(status, output) {
    return new QuorvinError(status, cString(wasm._quorvin_status_string(status)), output);
  }

  // The library's table of methods, read once the module is there.
  function readTable() {
    const table = [];
    for (let i = 0, count = wasm._quorvin_method_count() >>> 0; i < count; i++) {
      const method = wasm._quorvin_web_method_at(i);
      table.push({
        method,
        name: cString(wasm._quorvin_method_name(method)),
        suffix: cString(wasm._quorvin_web_suffix(method)),
        summary: cString(wasm._quorvin_web_summary(method)),
        detects: cString(wasm._quorvin_web_detects(method)),
        maxInput: BigInt.asUintN(64, wasm._quorvin_web_max_input(method)),
      });
    }
    return table;
  }

  // The table's row of a method's name, in any case.
  function rowOf(name) {
    const row = typeof name === "string" ? rows.find((r) => r.name === name.toLowerCase()) : undefined;
    if (row === undefined)
      throw new QuorvinError(kInvalidArgument,
        `unknown method ${JSON.stringify(name)}: expected one of ${rows.map((r) => r.name).join(", ")}`);
    return row;
  }

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && data instanceof SharedArrayBuffer))
      return new Uint8Array(data);
    throw new TypeError("data must be a Uint8Array, another typed array, a DataView or an ArrayBuffer");
  }

  function allocate(size) {
    const pointer = wasm._malloc(Math.max(size, 1)) >>> 0;
    if (pointer === 0) throw statusError(kOutOfMemory);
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

  // The shared work area, made at its first use and kept: the in and out
  // buffer structs (three 32-bit words each: pointer, size, position), then
  // the input piece and the output piece.
  let work = 0;
  function workArea() {
    if (work === 0) work = allocate(24 + 2 * kPiece);
    return work;
  }

  // A non-negative integer option, or undefined when it is not given.
  function countOption(options, name, largest) {
    const value = options ? options[name] : undefined;
    if (value === undefined || value === null) return undefined;
    const valid = typeof value === "bigint" ? value >= 0n : Number.isSafeInteger(value) && value >= 0;
    if (!valid) throw new QuorvinError(kInvalidArgument, `${name} must be a non-negative integer, not ${String(value)}`);
    if (BigInt(value) > largest) throw statusError(kInputTooLarge);
    return value;
  }

  function signalOption(options) {
    const signal = options ? options.signal : undefined;
    if (signal === undefined || signal === null) return null;
    if (typeof signal.aborted !== "boolean" || typeof signal.addEventListener !== "function")
      throw new TypeError("options.signal must be an AbortSignal");
    return signal;
  }

  function throwIfAborted(signal) {
    if (signal !== null && signal.aborted) throw signal.reason;
  }

  // Lets the event loop run (an abort among other things) between the steps
  // of a one-shot call that was given a signal.
  const nextTask =
    typeof setImmediate === "function" ? () => new Promise((resolve) => setImmediate(resolve))
      : typeof MessageChannel === "function" ? () => new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      })
        : () => new Promise((resolve) => setTimeout(resolve, 0));

  // A library context's handle, for the registry that frees it when its
  // stream is collected.
  function freeContext(context) {
    if (context.isEncoder) wasm._quorvin_encoder_free(context.handle);
    else wasm._quorvin_decoder_free(context.handle);
  }
  const registry = new FinalizationRegistry(freeContext);

  // The streaming side shared by Encoder and Decoder: input in pieces of
  // any size, the output each call produced. The library's context is made
  // at the first input and freed at the stream's end, on failure, by
  // free(), by an abort of its signal, or when the object is collected.
  class Stream {
    #isEncoder;
    #row;
    #context = null;
    #state = "new";
    #signal;
    #onAbort = null;
    #maxLength;
    #pledge;
    #busy = false;
    #multistream;
    #held = [];
    #produced = 0;

    constructor(isEncoder, method, options) {
      if (wasm === null) throw new Error("the WebAssembly module is still loading: await quorvin.ready first");
      this.#isEncoder = isEncoder;
      this.#row = rowOf(method);
      this.#pledge = isEncoder ? countOption(options, "size", this.#row.maxInput) : undefined;
      const maxLength = isEncoder ? undefined : countOption(options, "maxLength", BigInt(Number.MAX_SAFE_INTEGER));
      this.#maxLength = maxLength === undefined ? undefined : Number(maxLength);
      this.#multistream = !isEncoder && Boolean(options && options.multistream);
      this.#signal = signalOption(options);
      throwIfAborted(this.#signal);
      this.ended = false;
      this.bytesIn = 0;
      this.bytesOut = 0;
      if (this.#signal !== null) {
        this.#onAbort = () => this.#release("aborted");
        this.#signal.addEventListener("abort", this.#onAbort, { once: true });
      }
    }

    // The context, made at the first call that brings it input.
    #open() {
      if (this.#context !== null) return this.#context;
      const isEncoder = this.#isEncoder;
      const method = this.#row.method;
      const handle = (isEncoder ? wasm._quorvin_encoder_create(method) : wasm._quorvin_decoder_create(method)) >>> 0;
      if (handle === 0) throw statusError(kOutOfMemory);
      const context = { isEncoder, handle };
      if (this.#multistream && wasm._quorvin_decoder_set_multistream(handle, 1) < 0) {
        freeContext(context);
        throw statusError(kInvalidArgument);
      }
      if (this.#pledge !== undefined) {
        const status = wasm._quorvin_encoder_set_pledged_size(handle, BigInt(this.#pledge));
        if (status < 0) {
          freeContext(context);
          throw statusError(status);
        }
      }
      registry.register(this, context, this);
      this.#context = context;
      this.#state = "open";
      return context;
    }

    #release(state) {
      if (this.#state === "new" || this.#state === "open") this.#state = state;
      if (this.#onAbort !== null) {
        this.#signal.removeEventListener("abort", this.#onAbort);
        this.#onAbort = null;
      }
      if (this.#context === null) return;
      registry.unregister(this);
      freeContext(this.#context);
      this.#context = null;
    }

    #usable() {
      if (this.#state === "aborted") throw this.#signal.reason;
      if (this.#state === "freed") throw new Error("the stream was freed");
      if (this.#state === "failed") throw new Error("the stream has failed");
      if (this.#state === "ended") throw new Error("the stream has ended");
    }

    // Runs data through the context, one library call at a time, yielding
    // after each call that leaves work; returns the output, or hands each
    // piece of it to emit when that is given. With finish it goes on to the
    // stream's end. A decoder of one stream stops at its end and keeps the
    // bytes after it in unused; one of several streams holds the output of
    // each stream after the first until that stream is whole, and drops it
    // when it is not (TRAILING_DATA). The caller of next() says with true
    // that other work ran since the last call, which may have used the work
    // area: the rest of the input piece is then copied in again.
    *steps(data, finish, emit) {
      this.#usable();
      if (this.#busy) throw new Error("the stream is busy: an earlier call has not returned");
      const bytes = data === undefined ? new Uint8Array(0) : bytesOf(data);
      if (bytes.length === 0 && !finish) return new Uint8Array(0);
      const limit = this.#maxLength === undefined ? Infinity : this.#maxLength;
      const pieces = [];
      let kept = 0;
      const output = () => concat(pieces, kept);
      // Output is given out up to released; the held pieces are the rest.
      const give = (releasable) => {
        while (this.#held.length > 0 && this.bytesOut < releasable) {
          let piece = this.#held[0];
          if (piece.length > releasable - this.bytesOut) {
            this.#held[0] = piece.subarray(releasable - this.bytesOut);
            piece = piece.subarray(0, releasable - this.bytesOut);
          } else {
            this.#held.shift();
          }
          this.bytesOut += piece.length;
          if (emit === undefined) {
            pieces.push(piece);
            kept += piece.length;
          } else {
            emit(piece);
          }
        }
      };
      this.#busy = true;
      try {
        const context = this.#open();
        const area = workArea();
        const inPiece = area + 24;
        const outPiece = inPiece + kPiece;
        const call = context.isEncoder ? wasm._quorvin_encode : wasm._quorvin_decode;
        let at = 0;
        do {
          const piece = bytes.subarray(at, at + kPiece);
          at += piece.length;
          const last = finish && at === bytes.length;
          let used = 0;
          let staged = false;
          for (;;) {
            if (!staged) {
              wasm.HEAPU8.set(piece.subarray(used), inPiece);
              wasm.HEAPU32.set([inPiece, piece.length - used, 0], area >>> 2);
              staged = true;
            }
            const usedBefore = used;
            // With a limit, room for one byte past it: that byte is the sign
            // that the expansion passes it.
            const room = Math.min(kPiece, limit - this.#produced + 1);
            wasm.HEAPU32.set([outPiece, room, 0], (area + 12) >>> 2);
            const status = call(context.handle, area + 12, area, last ? kFinish : kContinue);
            const words = wasm.HEAPU32;
            const written = words[(area + 20) >>> 2];
            used = piece.length - (words[(area + 4) >>> 2] - words[(area + 8) >>> 2]);
            if (written > 0) this.#held.push(wasm.HEAPU8.slice(outPiece, outPiece + written));
            this.#produced += written;
            // Past the first of several streams, only whole streams' output.
            const whole = this.#multistream && wasm._quorvin_decoder_stream_count(context.handle) > 0n;
            const releasable = whole ? Number(wasm._quorvin_decoder_whole_output(context.handle)) : this.#produced;
            give(Math.min(releasable, limit));
            if (status < 0) throw statusError(status, output());
            if (this.#produced > limit)
              throw new QuorvinError(kDstTooSmall, `the expansion exceeds maxLength=${this.#maxLength}`, output());
            if (status === kTrailingData) throw this.#trailing(context, output());
            if (status === kStreamEnd) {
              this.ended = true;
              if (!context.isEncoder) this.#keepUnused(piece.subarray(used), bytes.subarray(at));
              break;
            }
            const full = written === room;
            if (!last && !full && used === piece.length) break;
            if (!full && written === 0 && used === usedBefore)
              throw new QuorvinError(kInvalidArgument, "the library's stream call made no progress", output());
            staged = !(yield);
            // An abort or free() while the caller let other work run.
            if (this.#context !== context) this.#usable();
          }
          if (!this.ended && at < bytes.length) {
            yield;
            if (this.#context !== context) this.#usable();
          }
        } while (!this.ended && at < bytes.length);
        this.bytesIn += bytes.length;
        if (this.ended) this.#release("ended");
        return output();
      } catch (error) {
        this.#release("failed");
        if (this.#state === "aborted") throw this.#signal.reason;
        throw error;
      } finally {
        this.#busy = false;
      }
    }

    // The end of a decoder of several streams at bytes that are none: the
    // error, with what the whole streams gave in this call as its output,
    // and padding (its length) and paddingByte (0x00 or 0xFF) when those
    // bytes are a run of one value to the end, as the command reports it.
    #trailing(context, output) {
      const area = workArea();
      const byte = wasm._quorvin_decoder_padding(context.handle, area + 12);
      const words = wasm.HEAPU32;
      const padding = words[(area + 12) >>> 2] + words[(area + 16) >>> 2] * 2 ** 32;
      this.ended = true;
      this.streamSize = Number(wasm._quorvin_decoder_stream_size(context.handle));
      this.#held = [];
      this.#release("ended");
      const error = statusError(kTrailingData, output);
      error.message += byte >= 0 ? `: ${padding} bytes of padding (0x${byte.toString(16).toUpperCase().padStart(2, "0")}) after the stream`
        : `: bytes after the whole streams' ${this.streamSize} that are no stream`;
      error.padding = byte >= 0 ? padding : 0;
      error.paddingByte = byte >= 0 ? byte : null;
      error.streamSize = this.streamSize;
      return error;
    }

    #keepUnused(restOfPiece, afterPiece) {
      const area = workArea();
      const handle = this.#context.handle;
      const pointer = wasm._quorvin_decoder_unused(handle, area + 12) >>> 0;
      const held = wasm.HEAPU8.slice(pointer, pointer + wasm.HEAPU32[(area + 12) >>> 2]);
      this.streamSize = Number(wasm._quorvin_decoder_stream_size(handle));
      this.unused = concat([held, restOfPiece, afterPiece], held.length + restOfPiece.length + afterPiece.length);
    }

    // The whole run at once, as push() and finish() do it.
    run(data, finish) {
      const steps = this.steps(data, finish);
      for (;;) {
        const { done, value } = steps.next(false);
        if (done) return value;
      }
    }

    // The same, letting the event loop run between the library's calls, so
    // that a signal can stop it; emit, when given, takes the output as it
    // comes.
    async runAsync(data, finish, emit) {
      const steps = this.steps(data, finish, emit);
      for (let step = steps.next(false); ; step = steps.next(true)) {
        if (step.done) return step.value;
        await nextTask();
      }
    }

    // Frees the library's context now rather than when the object is
    // collected; the stream cannot be used afterwards.
    free() {
      this.#release("freed");
    }
  }
  if (typeof Symbol.dispose === "symbol")
    Stream.prototype[Symbol.dispose] = function dispose() {
      this.free();
    };

  class Encoder extends Stream {
    // options.size pledges the whole input's length: a method whose header
    // holds it writes it at once instead of keeping the input until
    // finish().
    // options.signal, an AbortSignal, frees the stream when it aborts; its
    // calls then throw its reason.
    constructor(method, options) {
      super(true, method, options);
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
    // options.maxLength caps the expansion: past it, a QuorvinError
    // DST_TOO_SMALL whose output ends at the cap. options.multistream reads
    // whole streams one after another, as expand() does, and ends with a
    // QuorvinError TRAILING_DATA at bytes after them that are none.
    // options.signal as for Encoder.
    constructor(method, options) {
      super(false, method, options);
      this.unused = new Uint8Array(0);
      this.streamSize = 0;
    }

    static async create(method, options) {
      await ready;
      return new Decoder(method, options);
    }

    // Takes more compressed input and returns what it expands to. Once the
    // stream has ended (ended is true), the bytes after it are in unused.
    push(data) {
      return this.ended ? this.#trail(data) : this.run(data, false);
    }

    // Takes the last input: a stream that stops short is TRUNCATED.
    finish(data) {
      return this.ended ? this.#trail(data) : this.run(data, true);
    }

    #trail(data) {
      const bytes = data === undefined ? new Uint8Array(0) : bytesOf(data);
      this.unused = concat([this.unused, bytes], this.unused.length + bytes.length);
      return new Uint8Array(0);
    }
  }

  async function compress(data, method, options) {
    await ready;
    const bytes = bytesOf(data);
    const signal = signalOption(options);
    const encoder = new Encoder(method, { size: bytes.length, signal });
    return signal === null ? encoder.finish(bytes) : encoder.runAsync(bytes, true);
  }

  // The method identify() names for data, or an error that says why there
  // is none, as the command's -m auto does.
  async function identified(data) {
    const found = await identify(data);
    if (found.method !== null) return found.method;
    throw new QuorvinError(kInvalidArgument,
      `cannot tell which method wrote it (${found.evidence.replace(/^unknown: /, "")}); give the method`);
  }

  // Expands the whole streams of data, one after another, as the command
  // does. Bytes after the last that are no whole stream are an error
  // (TRAILING_DATA) that carries the whole streams' expansion in output,
  // and in padding and paddingByte the run of 0x00 or 0xFF bytes to the
  // end that they may be; a damaged first stream is an error with what it
  // gave before the damage, and so is an expansion past options.maxLength.
  // A method of "auto" is the one identify() names.
  async function expand(data, method, options) {
    await ready;
    const bytes = bytesOf(data);
    const signal = signalOption(options);
    throwIfAborted(signal);
    if (typeof method === "string" && method.toLowerCase() === "auto") method = await identified(bytes);
    const decoder = new Decoder(method, { maxLength: options ? options.maxLength : undefined, signal, multistream: true });
    try {
      return signal === null ? decoder.finish(bytes) : await decoder.runAsync(bytes, true);
    } catch (error) {
      if (error instanceof QuorvinError && error.code === "TRAILING_DATA" && error.padding === 0)
        error.message = `${cString(wasm._quorvin_status_string(kTrailingData))}: ` +
          `${bytes.length - error.streamSize} bytes after the whole streams' ${error.streamSize} that are no stream`;
      throw error;
    }
  }

  // The method that wrote data, a whole file, as far as its bytes prove it:
  // { method: a name of the table or null, proof, evidence }, with the
  // library's sentence in evidence and how much of the file it covers in
  // proof ("start", "stream-end", "re-encoded", or null).
  const kProofs = [null, "start", "stream-end", "re-encoded"];
  async function identify(data, options) {
    await ready;
    const bytes = bytesOf(data);
    throwIfAborted(signalOption(options));
    const source = allocate(bytes.length);
    const kText = 256;
    let scratch = 0;
    try {
      scratch = allocate(4 + kText);
      wasm.HEAPU8.set(bytes, source);
      const method = wasm._quorvin_web_identify(source, bytes.length, scratch, scratch + 4, kText);
      if (method < 0) throw statusError(method);
      const name = method === 0 ? null : cString(wasm._quorvin_method_name(method));
      const proof = kProofs[wasm.HEAPU32[scratch >>> 2]] || null;
      return { method: name, proof, evidence: cString(scratch + 4) };
    } finally {
      wasm._free(source);
      if (scratch !== 0) wasm._free(scratch);
    }
  }

  // The streams inside data, an image such as a flash dump: at every
  // offset, each method's stream that its compressor writes again exactly
  // from its expansion, in offset order, as
  // { offset, end, method, expandedSize, weak, endMin, endMax, endRule }.
  // A stream without an end mark has its true end in endMin..endMax,
  // and endRule says how end was chosen. Options:
  // methods (names; all by default), weak (also streams too short to be
  // sure of), signal.
  async function scan(data, options) {
    await ready;
    const bytes = bytesOf(data);
    throwIfAborted(signalOption(options));
    let mask = 0;
    for (const name of (options && options.methods) || []) mask |= 1 << rowOf(name).method;
    const source = allocate(bytes.length);
    try {
      wasm.HEAPU8.set(bytes, source);
      const count = wasm._quorvin_web_scan(source, bytes.length, mask, options && options.weak ? 1 : 0);
      if (count < 0) throw statusError(count);
      const hits = [];
      for (let i = 0; i < count; ++i) {
        const field = (k) => wasm._quorvin_web_scan_field(i, k);
        hits.push({
          offset: field(0),
          end: field(1),
          method: cString(wasm._quorvin_method_name(field(2))),
          expandedSize: field(3),
          weak: field(4) !== 0,
          endMin: field(5),
          endMax: field(6),
          endRule: cString(wasm._quorvin_end_rule_name(field(7))),
        });
      }
      return hits;
    } finally {
      wasm._free(source);
    }
  }

  // The library's table of methods: each one's name, the suffix the
  // command gives its files, a line on its format and what its decoder can
  // detect.
  async function methodTable() {
    await ready;
    return rows.map(({ name, suffix, summary, detects }) => ({ name, suffix, summary, detects }));
  }

  // A TransformStream over the stream that make() returns once the module
  // is there. An abort of options.signal errors it; a cancel of its
  // readable side or an abort of its writable side frees the stream.
  function transform(make, options) {
    let stream = null;
    const signal = signalOption(options);
    return new TransformStream({
      async start(controller) {
        await ready;
        stream = make();
        if (signal !== null) signal.addEventListener("abort", () => controller.error(signal.reason), { once: true });
      },
      // Output is handed on as the library gives it, and the event loop
      // runs between its calls: a large chunk can be aborted midway.
      transform(chunk, controller) {
        if (stream.ended) return void stream.push(chunk);
        return stream.runAsync(chunk, false, (output) => controller.enqueue(output));
      },
      flush(controller) {
        if (stream.ended) return void stream.finish();
        return stream.runAsync(undefined, true, (output) => controller.enqueue(output));
      },
      cancel() {
        if (stream !== null) stream.free();
      },
    });
  }

  return {
    ready,
    methods,
    compress,
    expand,
    identify,
    scan,
    methodTable,
    version: async () => {
      await ready;
      return cString(wasm._quorvin_version());
    },
    Encoder,
    Decoder,
    QuorvinError,
    compressionStream: (method, options) => transform(() => new Encoder(method, options), options),
    expansionStream: (method, options) => transform(() => new Decoder(method, { multistream: true, ...options }), options),
  };
}
