// SPDX-License-Identifier: MIT
// Throughput of the WebAssembly build in Node and in the page's worker in
// headless Chromium, beside the native command, on one input: the files of
// a folder concatenated (sorted by path) and repeated.
//
//   node web/bench/throughput.mjs CORPUS_FOLDER [--repeat N] [--runs R]
//
// Environment: QUORVIN_WEB_BUILD (default build-wasm), QUORVIN_COMMAND
// (default build/bin/quorvin), QUORVIN_CHROMIUM (default chromium on PATH;
// the page's column is left out without it). When the native build has
// bench/api_throughput, its libquorvin rows (in memory, no process start,
// no pipe) are shown too, and the ratios are taken against them. Each operation runs R times
// (5); the table gives the median in MB/s of uncompressed bytes, and every
// result is checked against the command's.
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

import { launch, serve } from "../test/chromium.mjs";

const root = resolve(new URL("../..", import.meta.url).pathname);
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const corpus = args.find((arg, i) => !arg.startsWith("--") && !args[i - 1]?.startsWith("--"));
if (!corpus) {
  console.error("usage: node web/bench/throughput.mjs CORPUS_FOLDER [--repeat N] [--runs R]");
  process.exit(2);
}
const repeat = option("--repeat", 3);
const runs = option("--runs", 5);
const build = process.env.QUORVIN_WEB_BUILD || join(root, "build-wasm");
const command = process.env.QUORVIN_COMMAND || join(root, "build", "bin", "quorvin");
const chromiumPath = process.env.QUORVIN_CHROMIUM ||
  spawnSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).stdout.trim();
const methods = ["lzh", "lzari", "lzw"];

function files(folder) {
  return readdirSync(folder).sort().flatMap((name) => {
    const path = join(folder, name);
    const info = statSync(path);
    return info.isDirectory() ? files(path) : info.isFile() ? [path] : [];
  });
}
const one = Buffer.concat(files(corpus).map((path) => readFileSync(path)));
const input = new Uint8Array(Buffer.concat(Array(repeat).fill(one)));
const scratch = mkdtempSync(join(process.platform === "linux" ? "/dev/shm" : tmpdir(), "quorvin-bench-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
writeFileSync(join(scratch, "input"), input);
mkdirSync(join(scratch, "corpus"));

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const rate = (seconds) => input.length / seconds / 1e6;
function check(actual, expected, what) {
  if (!Buffer.from(actual).equals(Buffer.from(expected))) throw new Error(`${what}: the bytes differ`);
}

// The native command, through files in memory and standard output.
const packed = {};
const native = {};
for (const method of methods) {
  const time = (argv) => {
    const started = process.hrtime.bigint();
    const out = execFileSync(command, argv, { maxBuffer: 1 << 30 });
    return { seconds: Number(process.hrtime.bigint() - started) / 1e9, out };
  };
  const compressed = [];
  for (let i = 0; i < runs; i++) compressed.push(time(["-q", "-m", method, "-c", join(scratch, "input")]));
  packed[method] = compressed[0].out;
  writeFileSync(join(scratch, `input.${method}`), packed[method]);
  const expanded = [];
  for (let i = 0; i < runs; i++) expanded.push(time(["-d", "-q", "-m", method, "-c", join(scratch, `input.${method}`)]));
  check(expanded[0].out, input, `command ${method}`);
  native[method] = { compress: rate(median(compressed.map((r) => r.seconds))),
    expand: rate(median(expanded.map((r) => r.seconds))) };
}

// libquorvin in memory, from the native benchmark on the same input.
const apiThroughput = join(dirname(command), "..", "bench", "api_throughput");
let memory = null;
if (existsSync(apiThroughput)) {
  writeFileSync(join(scratch, "corpus", "input"), input, { flag: "w" });
  const table = execFileSync(apiThroughput, [join(scratch, "corpus"), "--repeat", "1", "--runs", String(runs)],
    { encoding: "utf8" });
  memory = {};
  for (const method of methods) {
    const row = table.split("\n").find((line) => line.startsWith(`| libquorvin ${method} |`)).split("|");
    memory[method] = { compress: Number(row[4]), expand: Number(row[5]) };
  }
}

// Node, through the package's one-shot calls.
const quorvin = await import(pathToFileURL(join(build, "package", "index.mjs")).href);
const node = {};
for (const method of methods) {
  node[method] = {};
  for (const [direction, run, source, expected] of [["compress", quorvin.compress, input, packed[method]],
    ["expand", quorvin.expand, packed[method], input]]) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const started = process.hrtime.bigint();
      const out = await run(source, method);
      times.push(Number(process.hrtime.bigint() - started) / 1e9);
      if (i === 0) check(out, expected, `node ${direction} ${method}`);
    }
    node[method][direction] = rate(median(times));
  }
}

// The page's worker in headless Chromium, timed in the page from the
// message to the result, with the input already in the page.
let page = null;
if (chromiumPath) {
  const site = join(scratch, "site");
  cpSync(join(build, "page"), site, { recursive: true });
  writeFileSync(join(site, "input"), input);
  for (const method of methods) writeFileSync(join(site, `input.${method}`), packed[method]);
  const server = await serve(site);
  const chromium = await launch(chromiumPath, { timeout: 600000 });
  try {
    await chromium.page("Page.navigate", { url: `${server.origin}/index.html` });
    await chromium.until("document.readyState === 'complete'", "the page");
    page = await chromium.evaluate(`(async () => {
      const load = async (name) => new Uint8Array(await (await fetch(name)).arrayBuffer());
      const input = await load("input");
      const worker = new Worker("worker.js");
      let id = 0;
      const run = (job, method, bytes) => new Promise((resolve, reject) => {
        const mine = ++id;
        worker.onmessage = ({ data }) => {
          if (data.id !== mine || data.progress !== undefined) return;
          if (data.error) reject(new Error(data.error.message)); else resolve(data.result.output);
        };
        const copy = bytes.slice();
        worker.postMessage({ id: mine, job, method, bytes: copy.buffer }, [copy.buffer]);
      });
      const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
      const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
      const result = {};
      for (const method of ${JSON.stringify(methods)}) {
        const packed = await load("input." + method);
        result[method] = {};
        for (const [direction, source, expected] of [["compress", input, packed], ["expand", packed, input]]) {
          const times = [];
          for (let i = 0; i < ${runs}; i++) {
            const started = performance.now();
            const out = await run(direction, method, source);
            times.push((performance.now() - started) / 1000);
            if (i === 0 && !same(out, expected)) throw new Error("page " + direction + " " + method + ": the bytes differ");
          }
          result[method][direction] = input.length / median(times) / 1e6;
        }
      }
      return result;
    })()`);
  } finally {
    await chromium.close();
    server.close();
  }
}

const browserVersion = chromiumPath
  ? execFileSync(chromiumPath, ["--version"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim() : "none";
console.log(`Input: ${input.length} bytes (${repeat} x ${corpus}), median of ${runs} runs`);
console.log(`Machine: ${cpus()[0].model}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; ` +
  `Node ${process.versions.node}, ${browserVersion}\n`);
const base = memory ? "libquorvin" : "command";
console.log(`| method | direction | command MB/s | libquorvin MB/s | Node MB/s | page MB/s | Node / ${base} | page / ${base} |`);
console.log("|---|---|---:|---:|---:|---:|---:|---:|");
for (const method of methods)
  for (const direction of ["compress", "expand"]) {
    const c = native[method][direction];
    const m = memory ? memory[method][direction] : null;
    const n = node[method][direction];
    const p = page ? page[method][direction] : null;
    const cell = (x) => (x === null ? "" : x.toFixed(1));
    const ratio = (x) => (x === null ? "" : (x / (m ?? c)).toFixed(2));
    console.log(`| ${method} | ${direction} | ${cell(c)} | ${cell(m)} | ${cell(n)} | ${cell(p)} | ${ratio(n)} | ${ratio(p)} |`);
  }
