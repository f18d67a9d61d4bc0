// SPDX-License-Identifier: MIT
// The package as a TypeScript program and a bundler see it: its types
// checked by @arethetypeswrong/cli for every module resolution, a program
// that uses the interface compiled by tsc under node10, node16 (CommonJS
// and ES module) and bundler resolution, and the READMEs' figures and
// examples (web/tools/readme.mjs). The tools come from npm through
// scripts/web.sh; without them the type tests skip, or fail when
// QUORVIN_WEB_NO_SKIP is 1.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { close, kTolerance, readmes } from "../tools/readme.mjs";

const build = process.env.QUORVIN_WEB_BUILD;
const bin = join(build, "test-tools", "node_modules", ".bin");
const tarball = join(build, readdirSync(build).find((name) => /^quorvin-.*\.tgz$/.test(name)));
const skip = existsSync(join(bin, "tsc")) ? false : "the tools are not installed (./scripts/web.sh installs them from npm)";
if (skip && process.env.QUORVIN_WEB_NO_SKIP === "1") throw new Error(skip);

function run(command, args, cwd) {
  const result = spawnSync(command, args, { cwd, encoding: "utf8", env: { ...process.env, NO_COLOR: "1" } });
  assert.equal(result.status, 0, `${command} ${args.join(" ")}\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

test("the types are right for node10, node16 from CommonJS and ES modules, and bundlers", { skip }, () => {
  const out = run(join(bin, "attw"), [tarball], build);
  assert.match(out, /No problems found/);
});

// Uses every part of the interface the way the README shows it; `quorvin`
// is the module however it was loaded.
const kProgram = `
const bytes = new TextEncoder().encode("typed ".repeat(100));
async function main(): Promise<void> {
  const packed: Uint8Array = await compress(bytes, "LZW", { signal: AbortSignal.timeout(10000) });
  const back = await expand(packed.buffer, "lzw", { maxLength: 1 << 20 });
  await expand(new DataView(packed.buffer), "auto");
  const found: Identification = await identify(packed);
  const name: MethodName | null = found.method;
  await ready;
  const encoder = new Encoder("Lzari", { size: bytes.length });
  const decoder = await Decoder.create("lzari", { maxLength: 1000 });
  const out: Uint8Array = decoder.finish(encoder.finish(bytes));
  encoder[Symbol.dispose]();
  const stream: TransformStream<Bytes, Uint8Array> = expansionStream("lzh", { maxLength: 10 });
  const table: MethodInfo[] = await methodTable();
  try {
    await expand(new Uint8Array(3), "lzw");
  } catch (error) {
    if (error instanceof QuorvinError) console.log(error.code, error.status, error.output?.length);
  }
  console.log(back.length, name, out.length, stream.readable, table[0].suffix, methods.length, compressionStream("lzw"));
}
main();
`;
const kImports = "compress, expand, identify, methodTable, ready, methods, Encoder, Decoder, QuorvinError, " +
  "compressionStream, expansionStream, type Bytes, type Identification, type MethodInfo, type MethodName";

test("a TypeScript program compiles against the package under every module resolution", { skip }, () => {
  const folder = mkdtempSync(join(tmpdir(), "quorvin-types-"));
  try {
    writeFileSync(join(folder, "package.json"), '{"name": "typed", "private": true}\n');
    const env = { ...process.env, npm_config_registry: "http://127.0.0.1:9/", npm_config_cache: join(folder, ".npm") };
    const install = spawnSync("npm", ["install", "--offline", "--no-audit", "--no-fund", tarball], { cwd: folder, env, encoding: "utf8" });
    assert.equal(install.status, 0, install.stderr);
    writeFileSync(join(folder, "esm.mts"), `import { ${kImports} } from "quorvin";\nimport quorvin from "quorvin";\n` +
      `console.log(quorvin.version);\n${kProgram}`);
    writeFileSync(join(folder, "cjs.cts"), `import { ${kImports} } from "quorvin";\nimport quorvin = require("quorvin");\n` +
      `console.log(quorvin.version);\n${kProgram}`);
    writeFileSync(join(folder, "plain.ts"), `import { ${kImports} } from "quorvin";\n${kProgram}`);
    const common = ["--noEmit", "--strict", "--target", "es2022", "--lib", "es2022,dom"];
    const tsc = join(bin, "tsc");
    run(tsc, [...common, "--module", "node16", "esm.mts", "cjs.cts"], folder);
    run(tsc, [...common, "--module", "esnext", "--moduleResolution", "bundler", "plain.ts"], folder);
    run(tsc, [...common, "--module", "commonjs", "--moduleResolution", "node10", "plain.ts"], folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the READMEs' figures and the examples' outputs are those of this build", () => {
  for (const [file, [now, expected]] of Object.entries(readmes(build)))
    if (!close(now, expected, kTolerance)) assert.equal(now, expected, `${file} is stale: node web/tools/readme.mjs build-wasm write`);
});
