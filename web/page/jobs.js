// SPDX-License-Identifier: MIT
// The page's jobs on the interface (quorvin), wherever they run: in the
// worker (worker.js), or on the page itself when it cannot start one (a
// page opened from file://). tools/assemble.mjs puts the module's loader
// and the interface in front of this. A job is a message
//   { id, job: "table" }
//   { id, job: "identify", bytes }
//   { id, job: "scan", bytes } (the streams inside an image, each expanded)
//   { id, job: "expand" | "compress", method, bytes }
// answered through post() with { id, progress } while it runs, then
// { id, result } or { id, error: { code, message } }.

// eslint-disable-next-line no-unused-vars
async function runQuorvinJob(message, post, signal) {
  const kPiece = 1 << 20;
  const { id, job, method } = message;
  const bytes = new Uint8Array(message.bytes || 0);

  async function run() {
    if (job === "table") return { table: await quorvin.methodTable() };
    if (job === "identify") return { identified: await quorvin.identify(bytes) };
    if (job === "scan") {
      const streams = await quorvin.scan(bytes);
      for (const stream of streams) stream.expansion = await quorvin.expand(bytes.subarray(stream.offset, stream.end), stream.method);
      return { streams };
    }
    await quorvin.ready;
    // Expansion reads whole streams one after another, as the command does.
    const stream = job === "compress" ? new quorvin.Encoder(method, { signal, size: bytes.length })
      : new quorvin.Decoder(method, { signal, multistream: true });
    const pieces = [];
    let total = 0;
    // What follows the whole streams, when it is no stream: its warning.
    let trailing = null;
    for (let at = 0; ; at += kPiece) {
      const end = Math.min(at + kPiece, bytes.length);
      const last = end === bytes.length;
      let output;
      try {
        output = await stream.runAsync(bytes.subarray(at, end), last);
      } catch (error) {
        if (error.code !== "TRAILING_DATA") throw error;
        output = error.output;
        trailing = { padding: error.padding, paddingByte: error.paddingByte, size: bytes.length - error.streamSize };
      }
      pieces.push(output);
      total += output.length;
      post({ id, progress: { done: end, total: bytes.length, output: total } });
      if (last || trailing !== null) break;
    }
    const output = new Uint8Array(total);
    let at = 0;
    for (const piece of pieces) {
      output.set(piece, at);
      at += piece.length;
    }
    return { output, trailing };
  }

  try {
    const result = await run();
    post({ id, result }, result.output ? [result.output.buffer] : []);
  } catch (error) {
    // A RangeError is JavaScript's own allocation failing: the output did
    // not fit in the memory the browser gives.
    const code = error.code || (error instanceof RangeError ? "OUT_OF_MEMORY" : error.name || "ERROR");
    post({ id, error: { code, message: error.message } });
  }
}
