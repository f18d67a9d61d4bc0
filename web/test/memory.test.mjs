// SPDX-License-Identifier: MIT
// The package's memory at its limits, in a process of its own: the module
// filled to its 4 GiB with live decoders (allocations past 2 GiB, then a
// failed one), and thousands of streams abandoned, freed or aborted, whose
// memory comes back.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";

import { libraryCompress, methods, mixed, nativeCommand } from "./fixtures.mjs";

const quorvin = await import(pathToFileURL(join(process.env.QUORVIN_WEB_BUILD, "package", "index.mjs")).href);
const command = nativeCommand();
await quorvin.ready;
setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc");

function same(actual, expected, what) {
  assert.ok(Buffer.from(actual).equals(Buffer.from(expected)), `${what}: ${actual.length} bytes, ${expected.length} expected`);
}

// Compresses and expands input with every method, in one piece and through
// streams, against the file libraries' bytes.
async function roundTrips(input, what) {
  for (const method of methods) {
    const packed = libraryCompress(command, method, input, `memory-${method}`);
    same(await quorvin.compress(input, method), packed, `${what}: compress ${method}`);
    const encoder = new quorvin.Encoder(method);
    const pieces = [encoder.push(input.subarray(0, 70000)), encoder.finish(input.subarray(70000))];
    same(Buffer.concat(pieces), packed, `${what}: Encoder ${method}`);
    same(await quorvin.expand(packed, method), input, `${what}: expand ${method}`);
    // An LZH stream has no end: only the others leave bytes unused.
    const after = Buffer.from(method === "lzh" ? "" : "after");
    const decoder = new quorvin.Decoder(method);
    same(decoder.finish(Buffer.concat([packed, after])), input, `${what}: Decoder ${method}`);
    assert.equal(Buffer.from(decoder.unused).toString(), after.toString(), `${what}: unused ${method}`);
    assert.equal((await quorvin.identify(packed)).method, method, `${what}: identify ${method}`);
  }
}

// Decoders that hold memory (about 375 KiB each) made until the module's
// 4 GiB are full: some 11,000 in an empty module.
function fill() {
  const live = [];
  const one = new Uint8Array([1]);
  assert.throws(() => {
    for (;;) {
      const decoder = new quorvin.Decoder("lzw");
      decoder.push(one);
      live.push(decoder);
    }
  }, (error) => error instanceof quorvin.QuorvinError && error.code === "OUT_OF_MEMORY");
  return live;
}

let capacity = 0;

test("past 2 GiB of module memory the bytes are right, and a failed allocation is OUT_OF_MEMORY", async () => {
  const input = mixed(150000, 42);
  const live = fill();
  capacity = live.length;
  assert.ok(capacity > 8000, `${capacity} decoders filled the module`);
  // The last ones freed, the next allocations land above 3 GiB.
  for (const decoder of live.splice(live.length - 2000)) decoder.free();
  await roundTrips(input, "above 3 GiB");
  for (const decoder of live) decoder.free();
  await roundTrips(input, "after freeing them all");
});

test("4,000 streams abandoned, freed, disposed or aborted each give their memory back", async () => {
  const one = new Uint8Array([1]);
  for (let i = 0; i < 4000; i++) {
    const method = methods[i % methods.length];
    new quorvin.Encoder(method).push(one);
    new quorvin.Decoder(method).push(one);
    const freed = new quorvin.Decoder(method);
    freed.push(one);
    freed.free();
    const disposed = new quorvin.Encoder(method);
    disposed.push(one);
    disposed[Symbol.dispose]();
    const controller = new AbortController();
    const aborted = new quorvin.Encoder(method, { signal: controller.signal });
    aborted.push(one);
    controller.abort();
    assert.throws(() => aborted.push(one), (error) => error.name === "AbortError");
    // A pending read lets the chunk through; then the writable side is
    // aborted or the readable side cancelled.
    const stream = quorvin.expansionStream(method);
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    const read = reader.read().catch(() => {});
    await writer.write(one);
    if (i % 2 === 0) await writer.abort(new Error("dropped"));
    else await reader.cancel(new Error("dropped"));
    await read;
  }
  await roundTrips(mixed(150000, 43), "after 24,000 streams");
  // Once collected, the abandoned ones are freed by the registry.
  gc();
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setImmediate(resolve));
  const live = fill();
  assert.ok(live.length > capacity - 50, `${live.length} decoders fit, ${capacity} in the empty module`);
  for (const decoder of live) decoder.free();
});
