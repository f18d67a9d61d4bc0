// SPDX-License-Identifier: MIT
// The page's worker: identifies, expands and compresses files off the main
// thread. tools/assemble.mjs puts the module's loader and the interface
// (quorvin) in front of this. Messages in:
//   { id, job: "identify", bytes }
//   { id, job: "scan", bytes } (the streams inside an image, each expanded)
//   { id, job: "expand" | "compress", method, bytes }
// and out: { id, progress } while a job runs, then { id, result } or
// { id, error: { code, message } }.

const kPiece = 1 << 20;

function post(id, message, transfer) {
  self.postMessage({ id, ...message }, transfer || []);
}

async function run(id, job, method, bytes) {
  if (job === "table") return { table: await quorvin.methodTable() };
  if (job === "identify") return { identified: await quorvin.identify(bytes) };
  if (job === "scan") {
    const streams = await quorvin.scan(bytes);
    for (const stream of streams) stream.expansion = await quorvin.expand(bytes.subarray(stream.offset, stream.end), stream.method);
    return { streams };
  }
  await quorvin.ready;
  const stream = job === "compress" ? new quorvin.Encoder(method, { size: bytes.length }) : new quorvin.Decoder(method);
  const pieces = [];
  let total = 0;
  for (let at = 0; at < bytes.length || at === 0; at += kPiece) {
    const end = Math.min(at + kPiece, bytes.length);
    const piece = bytes.subarray(at, end);
    const output = end === bytes.length ? stream.finish(piece) : stream.push(piece);
    pieces.push(output);
    total += output.length;
    post(id, { progress: end / Math.max(bytes.length, 1) });
    if (end === bytes.length) break;
  }
  const output = new Uint8Array(total);
  let at = 0;
  for (const piece of pieces) {
    output.set(piece, at);
    at += piece.length;
  }
  const trailing = job === "expand" ? stream.unused.length : 0;
  return { output, trailing, streamSize: stream.streamSize };
}

self.onmessage = async (event) => {
  const { id, job, method, bytes } = event.data;
  try {
    const result = await run(id, job, method, new Uint8Array(bytes || 0));
    post(id, { result }, result.output ? [result.output.buffer] : []);
  } catch (error) {
    post(id, { error: { code: error.code || "ERROR", message: error.message } });
  }
};
