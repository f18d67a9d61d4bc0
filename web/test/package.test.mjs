// SPDX-License-Identifier: MIT
// The npm package in Node against the file libraries' bytes: one-shot and
// streaming calls on every generated input, damaged streams, identification,
// and the packed tarball installed with no network.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { inputs, libraryCompress, methods, nativeCommand, random, text } from "./fixtures.mjs";

const build = process.env.QUORVIN_WEB_BUILD;
const command = nativeCommand();
const quorvin = await import(pathToFileURL(join(build, "package", "index.mjs")).href);

const cases = inputs().map((input) => ({
  ...input,
  packed: Object.fromEntries(methods.map((m) => [m, libraryCompress(command, m, input.bytes, input.name)])),
}));

function same(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  assert.ok(Buffer.from(actual.buffer, actual.byteOffset, actual.length).equals(Buffer.from(expected)), `${what}: bytes`);
}

// Cuts bytes into pieces of random sizes, empty ones among them.
function pieces(bytes, seed) {
  const next = random(seed);
  const out = [];
  for (let at = 0; at < bytes.length; ) {
    const kind = next() % 4;
    const size = kind === 0 ? 0 : kind === 1 ? 1 + (next() % 7) : next() % 300000;
    out.push(bytes.subarray(at, at + size));
    at += size;
  }
  return out;
}

function concat(list) {
  return new Uint8Array(Buffer.concat(list.map((p) => Buffer.from(p.buffer, p.byteOffset, p.length))));
}

async function rejectsWith(promise, code, check) {
  await assert.rejects(promise, (error) => {
    assert.equal(error.name, "QuorvinError");
    assert.equal(error.code, code);
    if (check) check(error);
    return true;
  });
}

test("compress writes the file libraries' bytes and expand gives back every input", async () => {
  for (const { name, bytes, packed } of cases)
    for (const method of methods) {
      same(await quorvin.compress(bytes, method), packed[method], `compress ${name} ${method}`);
      same(await quorvin.expand(packed[method], method), bytes, `expand ${name} ${method}`);
    }
});

test("Encoder and Decoder in random pieces give the one-shot bytes", async () => {
  await quorvin.ready;
  const chosen = cases.filter(({ bytes }) => bytes.length === 0 || bytes.length === 4097 || bytes.length >= 1000000);
  let seed = 1;
  for (const { name, bytes, packed } of chosen)
    for (const method of methods) {
      for (const options of [undefined, { size: bytes.length }]) {
        const encoder = new quorvin.Encoder(method, options);
        const out = pieces(bytes, seed++).map((piece) => encoder.push(piece));
        out.push(encoder.finish());
        same(concat(out), packed[method], `Encoder ${name} ${method} ${options ? "pledged" : ""}`);
        assert.ok(encoder.ended);
      }
      const decoder = new quorvin.Decoder(method);
      const out = pieces(packed[method], seed++).map((piece) => decoder.push(piece));
      out.push(decoder.finish());
      same(concat(out), bytes, `Decoder ${name} ${method}`);
      assert.equal(decoder.unused.length, 0);
    }
});

test("TransformStreams compress and expand", async () => {
  const { bytes, packed } = cases.find((c) => c.name === "text-1000000");
  for (const method of methods) {
    const source = new Blob(pieces(bytes, 99)).stream();
    const compressed = new Uint8Array(await new Response(source.pipeThrough(quorvin.compressionStream(method))).arrayBuffer());
    same(compressed, packed[method], `compressionStream ${method}`);
    const expanded = new Blob([compressed]).stream().pipeThrough(quorvin.expansionStream(method));
    same(new Uint8Array(await new Response(expanded).arrayBuffer()), bytes, `expansionStream ${method}`);
  }
});

test("TransformStreams and one-shot calls with a signal run side by side, sharing the module", async () => {
  const chosen = cases.filter((c) => ["text-1000000", "runs-2000000", "mixed-3000000"].includes(c.name));
  const signal = new AbortController().signal;
  const runs = [];
  for (const { name, bytes, packed } of chosen)
    for (const method of methods) {
      const expanded = new Blob([packed[method]]).stream().pipeThrough(quorvin.expansionStream(method));
      runs.push(new Response(expanded).arrayBuffer().then((b) => same(new Uint8Array(b), bytes, `stream ${name} ${method}`)));
      const compressed = new Blob([bytes]).stream().pipeThrough(quorvin.compressionStream(method, { size: bytes.length }));
      runs.push(new Response(compressed).arrayBuffer().then((b) => same(new Uint8Array(b), packed[method], `stream ${name} ${method}`)));
      runs.push(quorvin.expand(packed[method], method, { signal }).then((b) => same(b, bytes, `expand ${name} ${method}`)));
    }
  await Promise.all(runs);
});

test("damaged streams reject with the library's status and what they gave", async () => {
  const { bytes, packed } = cases.find((c) => c.name === "text-65537");
  const cut = (method, n) => packed[method].subarray(0, packed[method].length - n);
  // The LZW end code is followed by three zero codes, which the decoder
  // does not need: 6 bytes cut reach into the end code.
  const table = [
    { method: "lzw", data: cut("lzw", 6), code: "TRUNCATED", status: -2, prefix: true },
    { method: "lzw", data: packed.lzw.subarray(0, packed.lzw.length >> 1), code: "TRUNCATED", status: -2, prefix: true },
    // The first code names a string the table cannot hold yet.
    { method: "lzw", data: new Uint8Array([0xff, 0xff, 0xff, 0xff]), code: "CORRUPT", status: -1 },
    { method: "lzari", data: cut("lzari", 2), code: "TRUNCATED", status: -2 },
    { method: "lzari", data: new Uint8Array([5, 0]), code: "TRUNCATED", status: -2 },
  ];
  for (const { method, data, code, status, prefix } of table) {
    await rejectsWith(quorvin.expand(data, method), code, (error) => {
      assert.equal(error.status, status);
      const output = error.output || new Uint8Array(0);
      if (prefix) assert.ok(Buffer.from(bytes.subarray(0, output.length)).equals(Buffer.from(output)), "a prefix");
    });
    const decoder = await quorvin.Decoder.create(method);
    assert.throws(() => decoder.finish(data), (error) => error.code === code);
    assert.throws(() => decoder.push(data), /failed/);
  }
  // An LZH stream has no end and no check: a cut one expands to a prefix.
  const lzh = await quorvin.expand(cut("lzh", 100), "lzh");
  assert.ok(Buffer.from(bytes.subarray(0, lzh.length)).equals(Buffer.from(lzh)));
});

test("bytes after a stream: expand rejects with the whole output, a Decoder keeps them", async () => {
  const { bytes, packed } = cases.find((c) => c.name === "mixed-4097");
  const garbage = new Uint8Array([1, 2, 3, 4, 5, 6, 7]);
  for (const method of ["lzw", "lzari"]) {
    const padded = concat([packed[method], garbage]);
    await rejectsWith(quorvin.expand(padded, method), "TRAILING_DATA", (error) => {
      assert.equal(error.status, 2);
      same(error.output, bytes, `${method} output`);
    });
    const decoder = await quorvin.Decoder.create(method);
    const out = pieces(padded, 5).map((piece) => decoder.push(piece));
    out.push(decoder.finish());
    same(concat(out), bytes, `${method} Decoder`);
    assert.ok(decoder.ended);
    same(decoder.unused, garbage, `${method} unused`);
    assert.equal(decoder.streamSize, packed[method].length);
  }
});

// The command's expansion of data: its output, exit status and warning.
function commandExpand(method, data) {
  const run = spawnSync(command, ["-d", "-c", "-m", method], { input: data, maxBuffer: 1 << 28 });
  return { output: new Uint8Array(run.stdout), status: run.status, warning: run.stderr.toString() };
}

test("concatenated streams, padding and trailing data give the command's bytes and verdicts", async () => {
  const a = cases.find((c) => c.name === "mixed-4097");
  const b = cases.find((c) => c.name === "text-65537");
  for (const method of ["lzw", "lzari"]) {
    const [pa, pb] = [a.packed[method], b.packed[method]];
    const both = concat([a.bytes, b.bytes]);
    const table = [
      { what: "two streams", data: [pa, pb], output: both },
      { what: "0xFF padding", data: [pa, new Uint8Array(4096).fill(0xff)], output: a.bytes, padding: 4096, byte: 0xff },
      { what: "four zeros", data: [pa, pb, new Uint8Array(4)], output: both, padding: 4, byte: 0 },
      { what: "garbage", data: [pa, new TextEncoder().encode("not a stream at all")], output: a.bytes, trailing: true },
      { what: "a cut third stream", data: [pa, pb, pa.subarray(0, pa.length - 9)], output: both, trailing: true },
    ];
    for (const { what, data, output, padding, byte, trailing } of table) {
      const input = concat(data);
      const name = `${method} ${what}`;
      const native = commandExpand(method, input);
      same(native.output, output, `${name}: the command`);
      assert.equal(native.status, padding || trailing ? 2 : 0, `${name}: the command's status`);
      const check = (error) => {
        assert.equal(error.code, "TRAILING_DATA", name);
        assert.equal(error.padding, padding || 0, `${name}: padding`);
        assert.equal(error.paddingByte, padding ? byte : null, `${name}: padding byte`);
        if (padding) assert.match(native.warning, new RegExp(`${padding} bytes of padding`), name);
        return true;
      };
      if (padding || trailing) {
        await rejectsWith(quorvin.expand(input, method), "TRAILING_DATA", (error) => {
          check(error);
          same(error.output, output, `${name}: expand's output`);
        });
      } else {
        same(await quorvin.expand(input, method), output, `${name}: expand`);
      }
      // Through the TransformStream in small pieces, and a Decoder of
      // several streams: the output never passes the whole streams'.
      const given = [];
      const stream = new Blob(pieces(input, 7)).stream().pipeThrough(quorvin.expansionStream(method));
      const reader = stream.getReader();
      let failure = null;
      try {
        for (let r; !(r = await reader.read()).done; ) given.push(r.value);
      } catch (error) {
        failure = error;
      }
      same(concat(given), output, `${name}: expansionStream's output`);
      if (padding || trailing) assert.ok(failure && check(failure), `${name}: expansionStream's end ${failure}`);
      else assert.equal(failure, null, name);
      const decoder = await quorvin.Decoder.create(method, { multistream: true });
      const out = [];
      try {
        for (const piece of pieces(input, 8)) out.push(decoder.push(piece));
        out.push(decoder.finish());
        assert.ok(!padding && !trailing, `${name}: Decoder ended without an error`);
      } catch (error) {
        check(error);
        out.push(error.output);
      }
      same(concat(out), output, `${name}: Decoder's output`);
    }
  }
});

test("bad arguments throw", async () => {
  await rejectsWith(quorvin.compress(new Uint8Array(1), "lz77"), "INVALID_ARGUMENT");
  await assert.rejects(quorvin.compress("text", "lzw"), TypeError);
  // Any typed array and ArrayBuffer are read as their bytes.
  const words = new Uint16Array([1, 2, 3]);
  same(await quorvin.compress(words, "LZW"), await quorvin.compress(new Uint8Array(words.buffer), "lzw"), "view");
  same(await quorvin.compress(words.buffer, "lzw"), await quorvin.compress(new Uint8Array(words.buffer), "lzw"), "buffer");
  // The pledge is checked.
  const encoder = await quorvin.Encoder.create("lzari", { size: 10 });
  assert.throws(() => encoder.finish(new Uint8Array(9)), (error) => error.code === "LENGTH_MISMATCH");
});

test("identify names each method's files and never names raw data as LZW or LZARI", async () => {
  const named = { lzh: 0, lzari: 0, lzw: 0 };
  for (const { name, bytes, packed } of cases) {
    for (const method of methods) {
      const found = await quorvin.identify(packed[method]);
      assert.ok(found.method === null || found.method === method, `${name} ${method}: ${found.method} ${found.evidence}`);
      if (method !== "lzh" && packed[method].length >= 64) assert.equal(found.method, method, `${name} ${method}`);
      if (found.method !== null) {
        named[method]++;
        assert.ok(["start", "stream-end", "re-encoded"].includes(found.proof), found.proof);
        assert.match(found.evidence, /\d/);
      } else {
        assert.equal(found.proof, null);
      }
    }
    const raw = await quorvin.identify(bytes);
    assert.ok(raw.method !== "lzw" && raw.method !== "lzari", `raw ${name}: ${raw.method} ${raw.evidence}`);
  }
  // LZH has no end marker: its files are named by re-encoding, the larger ones at least.
  assert.ok(named.lzh >= cases.filter(({ packed }) => packed.lzh.length >= 4096).length, `LZH named ${named.lzh} times`);
  const table = await quorvin.methodTable();
  const libraryRows = table.filter((m) => methods.includes(m.name));
  assert.deepEqual(libraryRows.map((m) => m.name), methods);
  assert.deepEqual(libraryRows.map((m) => m.suffix), [".qlzh", ".qlza", ".qlzw"]);
  for (const { detects } of table) assert.ok(detects.length > 0);
});

test("scan finds streams of each method inside an image, as the command does", async () => {
  const source = new TextEncoder().encode(text(6000, 7));
  const next = random(11);
  const parts = [Uint8Array.from({ length: 333 }, () => next() & 0xff)];
  const planted = [];
  let at = parts[0].length;
  for (const method of methods) {
    const stream = libraryCompress(command, method, source, `scan-${method}`);
    planted.push({ offset: at, end: at + stream.length, method });
    parts.push(stream, new Uint8Array(40).fill(0xff));
    at += stream.length + 40;
  }
  const image = new Uint8Array(at);
  let put = 0;
  for (const part of parts) {
    image.set(part, put);
    put += part.length;
  }
  const hits = await quorvin.scan(image);
  assert.deepEqual(hits.map(({ offset, end, method }) => ({ offset, end, method })), planted);
  for (const hit of hits) {
    assert.equal(hit.expandedSize, source.length);
    assert.equal(hit.weak, false);
    assert.ok(hit.endMin <= hit.end && hit.end <= hit.endMax);
    assert.equal(hit.endRule, hit.method === "lzh" ? "padding" : "marked");
    same(await quorvin.expand(image.subarray(hit.offset, hit.end), hit.method), source, hit.method);
  }
  assert.deepEqual((await quorvin.scan(image, { methods: ["LZW"] })).map((h) => h.method), ["lzw"]);
  assert.deepEqual(await quorvin.scan(new Uint8Array(0)), []);
});

test("the packed tarball installs into an empty folder with no network and works from require and import", () => {
  const tarball = readdirSync(build).find((name) => /^quorvin-.*\.tgz$/.test(name));
  assert.ok(tarball, "npm pack's tarball in the build folder");
  const folder = mkdtempSync(join(tmpdir(), "quorvin-install-"));
  try {
    writeFileSync(join(folder, "package.json"), '{"name": "consumer", "private": true}\n');
    const env = { ...process.env, npm_config_registry: "http://127.0.0.1:9/", npm_config_cache: join(folder, ".npm") };
    const install = spawnSync("npm", ["install", "--offline", "--no-audit", "--no-fund", join(build, tarball)],
      { cwd: folder, env, encoding: "utf8" });
    assert.equal(install.status, 0, install.stderr);
    const sample = text(50000, 3);
    writeFileSync(join(folder, "sample.bin"), sample);
    const script = (load) => `${load}
      const fs = require("node:fs");
      const data = fs.readFileSync("sample.bin");
      (async () => {
        for (const m of ["lzh", "lzari", "lzw"]) {
          const packed = await q.compress(data, m);
          const back = await q.expand(packed, m);
          if (!Buffer.from(back).equals(data)) throw new Error(m);
          process.stdout.write(m + " " + packed.length + "\\n");
        }
      })().catch((e) => { console.error(e.message); process.exit(1); });`;
    const runs = [
      ["-e", script('const q = require("quorvin");')],
      ["--input-type=module", "-e", script('import { createRequire } from "node:module"; const require = createRequire(process.cwd() + "/"); import * as q from "quorvin";')],
    ];
    const outputs = runs.map((args) => {
      const run = spawnSync(process.execPath, args, { cwd: folder, encoding: "utf8" });
      assert.equal(run.status, 0, run.stderr);
      return run.stdout;
    });
    assert.equal(outputs[0], outputs[1]);
    for (const method of methods) {
      const size = Number(outputs[0].match(new RegExp(`${method} (\\d+)`))[1]);
      assert.equal(size, libraryCompress(command, method, sample, "sample").length, method);
    }
    const manifest = JSON.parse(readFileSync(join(folder, "node_modules", "quorvin", "package.json"), "utf8"));
    assert.equal(manifest.dependencies, undefined, "no runtime dependencies");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("maxLength stops a bomb quickly with at most that much output, in expand, Decoder and expansionStream", async () => {
  // 1 MiB of 0xFF read as LZARI announces 4 GiB and expands at length.
  const bomb = new Uint8Array(1 << 20).fill(0xff);
  const maxLength = 1 << 20;
  const started = performance.now();
  await rejectsWith(quorvin.expand(bomb, "lzari", { maxLength }), "DST_TOO_SMALL", (error) => {
    assert.equal(error.output.length, maxLength);
  });
  assert.ok(performance.now() - started < 3000, `${performance.now() - started} ms`);
  const decoder = await quorvin.Decoder.create("lzari", { maxLength });
  let total = 0;
  assert.throws(() => {
    for (let at = 0; at < bomb.length; at += 1000) total += decoder.push(bomb.subarray(at, at + 1000)).length;
  }, (error) => error.code === "DST_TOO_SMALL" && total + error.output.length === maxLength);
  const stream = new Blob([bomb]).stream().pipeThrough(quorvin.expansionStream("lzari", { maxLength }));
  await rejectsWith(new Response(stream).arrayBuffer(), "DST_TOO_SMALL");
  // An expansion of exactly maxLength bytes is whole.
  const { bytes, packed } = cases.find((c) => c.name === "text-65537");
  for (const method of methods) {
    same(await quorvin.expand(packed[method], method, { maxLength: bytes.length }), bytes, `${method} at the limit`);
    await rejectsWith(quorvin.expand(packed[method], method, { maxLength: bytes.length - 1 }), "DST_TOO_SMALL",
      (error) => same(error.output, bytes.subarray(0, bytes.length - 1), `${method} output at the limit`));
  }
});

test("an AbortSignal stops one-shot calls and streams with its reason and frees them", async () => {
  const bomb = new Uint8Array(1 << 20).fill(0xff);
  const controller = new AbortController();
  const started = performance.now();
  setTimeout(() => controller.abort(), 100);
  await assert.rejects(quorvin.expand(bomb, "lzari", { signal: controller.signal }), (error) => error.name === "AbortError");
  assert.ok(performance.now() - started < 1500, `stopped after ${performance.now() - started} ms`);
  const timeout = new Error("too late");
  for (const call of [() => quorvin.compress(bomb, "lzw", { signal: AbortSignal.abort(timeout) }),
    () => quorvin.identify(bomb, { signal: AbortSignal.abort(timeout) })])
    await assert.rejects(call(), (error) => error === timeout);
  const stopping = new AbortController();
  const decoder = await quorvin.Decoder.create("lzari", { signal: stopping.signal });
  decoder.push(bomb.subarray(0, 100));
  stopping.abort(timeout);
  assert.throws(() => decoder.push(bomb.subarray(100, 200)), (error) => error === timeout);
  const stream = new Blob([bomb]).stream().pipeThrough(quorvin.expansionStream("lzari", { signal: AbortSignal.timeout(100) }));
  await assert.rejects(new Response(stream).arrayBuffer(), (error) => error.name === "TimeoutError");
});

test("expand with the method auto identifies the data first, as the command does", async () => {
  const { bytes, packed } = cases.find((c) => c.name === "text-65537");
  for (const method of methods) same(await quorvin.expand(packed[method], "Auto"), bytes, `auto ${method}`);
  await rejectsWith(quorvin.expand(bytes, "auto"), "INVALID_ARGUMENT", (error) => assert.match(error.message, /cannot tell/));
});

test("options and the state of a stream are checked when they are given", async () => {
  await quorvin.ready;
  for (const size of [-1, 1.5, "10", Number.MAX_SAFE_INTEGER + 2])
    assert.throws(() => new quorvin.Encoder("lzw", { size }), (error) => error.code === "INVALID_ARGUMENT", String(size));
  assert.throws(() => new quorvin.Encoder("lzari", { size: 2n ** 32n }), (error) => error.code === "INPUT_TOO_LARGE");
  assert.throws(() => new quorvin.Decoder("lzw", { maxLength: -1 }), (error) => error.code === "INVALID_ARGUMENT");
  const encoder = new quorvin.Encoder("LZH");
  encoder.push(new Uint8Array(10));
  encoder.free();
  assert.throws(() => encoder.push(new Uint8Array(1)), /was freed/);
  const done = new quorvin.Encoder("Lzw");
  done.finish(new Uint8Array(10));
  assert.throws(() => done.push(new Uint8Array(1)), /has ended/);
  // Shared memory and every case of a name.
  const shared = new Uint8Array(new SharedArrayBuffer(3000)).fill(7);
  same(await quorvin.compress(shared.buffer, "LZARI"), await quorvin.compress(new Uint8Array(3000).fill(7), "lzari"), "shared");
  const table = await quorvin.methodTable();
  assert.deepEqual(quorvin.methods, table.map((row) => row.name));
  assert.deepEqual(quorvin.methods.filter((name) => methods.includes(name)), methods);
  for (const row of table) assert.ok(row.summary.length > 0, row.name);
});
