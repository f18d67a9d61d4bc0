// SPDX-License-Identifier: MIT
// The figures the READMEs give about the package, made from a build, and
// the package README's examples run against its tarball:
//   node web/tools/readme.mjs BUILD_DIR check   exit 1 when a figure is 2%
//                                               or more off, or an example's
//                                               output is not the same
//   node web/tools/readme.mjs BUILD_DIR write   puts the current ones in
// An example is a ```js block at the start of a line; when "prints" and a
// ```text block follow it, that block is its output. The tarball is
// installed into a temporary folder with no registry.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

function tarballOf(build) {
  const name = readdirSync(build).find((n) => /^quorvin-.*\.tgz$/.test(n));
  if (!name) throw new Error(`no quorvin-*.tgz in ${build}: run ./scripts/web.sh`);
  return join(build, name);
}

const kB = (bytes) => Math.round(bytes / 1000);

// How far a figure may be from the build's before check calls it stale.
export const kTolerance = 0.02;

// The sentences that hold figures, each with its pattern and its text now.
function figures(build) {
  const wasm = readFileSync(join(build, "page", "quorvin.wasm"));
  const loader = statSync(join(build, "package", "quorvin-wasm.mjs")).size;
  const tarball = statSync(tarballOf(build)).size;
  return [
    { file: "web/README.md", pattern: /the WebAssembly module \(\d+ KiB\)/,
      text: `the WebAssembly module (${Math.round(wasm.length / 1024)} KiB)` },
    { file: "README.md", pattern: /WebAssembly module is [\d,]+ bytes \(\d+ KB gzipped\); [^;]*; and the tarball \d+ KB\./,
      text: `WebAssembly module is ${wasm.length.toLocaleString("en")} bytes (${kB(gzipSync(wasm, { level: 9 }).length)} KB gzipped); ` +
        `the package's \`quorvin-wasm.mjs\`, its loader with the module embedded once, ${kB(loader)} KB; ` +
        `and the tarball ${kB(tarball)} KB.` },
  ];
}

// Runs each example of text in folder, where the package is installed;
// returns text with their outputs in place.
function withOutputs(text, folder) {
  const example = /^```js\n([\s\S]*?)^```\n(\nprints\n\n```text\n[\s\S]*?^```\n)?/gm;
  let count = 0;
  return text.replace(example, (whole, code, printed) => {
    const file = join(folder, `example-${count++}.${/^import /m.test(code) ? "mjs" : "cjs"}`);
    writeFileSync(file, code);
    const run = spawnSync(process.execPath, [file], { cwd: folder, encoding: "utf8" });
    if (run.status !== 0) throw new Error(`the README's example ${count} failed:\n${code}\n${run.stderr}`);
    if (printed === undefined) return whole;
    return "```js\n" + code + "```\n\nprints\n\n```text\n" + run.stdout + "```\n";
  });
}

// Whether two texts differ at most in their figures, each by at most
// tolerance of its value: the sizes move a little with every change of the
// library, and a README is stale only when they have moved further.
export function close(now, expected, tolerance) {
  const number = /\d[\d,]*/g;
  const values = (text) => (text.match(number) || []).map((n) => Number(n.replace(/,/g, "")));
  if (now.replace(number, "#") !== expected.replace(number, "#")) return false;
  const [a, b] = [values(now), values(expected)];
  return a.every((value, i) => Math.abs(value - b[i]) <= tolerance * Math.max(b[i], 1));
}

// The READMEs as they should be: { file: [now, expected] }.
export function readmes(build) {
  const folder = mkdtempSync(join(tmpdir(), "quorvin-readme-"));
  try {
    writeFileSync(join(folder, "package.json"), '{"name": "readme-examples", "private": true}\n');
    const env = { ...process.env, npm_config_registry: "http://127.0.0.1:9/", npm_config_cache: join(folder, ".npm") };
    const install = spawnSync("npm", ["install", "--offline", "--no-audit", "--no-fund", tarballOf(build)],
      { cwd: folder, env, encoding: "utf8" });
    if (install.status !== 0) throw new Error(`npm install of the tarball failed: ${install.stderr}`);
    const result = {};
    for (const { file, pattern, text } of figures(build)) {
      const now = readFileSync(join(root, file), "utf8");
      if (!pattern.test(now)) throw new Error(`${file} has no sentence that matches ${pattern}`);
      result[file] ??= [now, now];
      result[file][1] = result[file][1].replace(pattern, text);
    }
    result["web/README.md"][1] = withOutputs(result["web/README.md"][1], folder);
    return result;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [build, mode] = process.argv.slice(2);
  if (!build || !["check", "write"].includes(mode)) {
    console.error("usage: node web/tools/readme.mjs BUILD_DIR check|write");
    process.exit(2);
  }
  let stale = 0;
  for (const [file, [now, expected]] of Object.entries(readmes(resolve(build)))) {
    if (mode === "check" ? close(now, expected, kTolerance) : now === expected) continue;
    stale++;
    if (mode === "write") writeFileSync(join(root, file), expected);
    console.log(`${file}: ${mode === "write" ? "updated" : "stale (node web/tools/readme.mjs BUILD_DIR write)"}`);
  }
  process.exit(mode === "check" && stale > 0 ? 1 : 0);
}
