// SPDX-License-Identifier: MIT
// Test fixtures: generated inputs (text, noise, runs, a mix; 0 bytes to a
// few MB), each compressed with every method by the file libraries
// through the native command's `quorvin call METHOD 1 SRC DST`, in a
// temporary folder that is removed at exit.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The methods of the file libraries, whose files the native command's call
// writes: these three, whatever else the library's table holds.
export const methods = ["lzh", "lzari", "lzw"];

// The command whose `call` runs the file libraries; null when there is none.
export function nativeCommand() {
  const command = process.env.QUORVIN_COMMAND;
  return command && existsSync(command) ? command : null;
}

// A xorshift generator, so that every run sees the same inputs.
export function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
}

const kWords = ("the a of and to in is that it was for on are with as his they be at one have this from or had by " +
  "word but what some we can out other were all there when up use your how said an each she which do their time " +
  "file stream window match length code table reset header device folder byte block").split(" ");

export function text(size, seed) {
  const next = random(seed);
  let out = "";
  while (out.length < size) {
    out += kWords[next() % kWords.length];
    const mark = next() % 16;
    out += mark === 0 ? ".\n" : mark === 1 ? ", " : " ";
  }
  return new TextEncoder().encode(out.slice(0, size));
}

export function noise(size, seed) {
  const next = random(seed);
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = next() & 0xff;
  return bytes;
}

export function runs(size, seed) {
  const next = random(seed);
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ) {
    const length = 1 + (next() % 300);
    bytes.fill(next() & 0xff, i, i + length);
    i += length;
  }
  return bytes;
}

// Text with stretches of noise and runs, as binaries have.
export function mixed(size, seed) {
  const parts = [text(size, seed), noise(size, seed + 1), runs(size, seed + 2)];
  const next = random(seed + 3);
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ) {
    const length = Math.min(size - i, 1 + (next() % 5000));
    bytes.set(parts[next() % 3].subarray(i, i + length), i);
    i += length;
  }
  return bytes;
}

export const kKinds = { text, noise, runs, mixed };

// The inputs: every kind at the small sizes around the window's and the
// stage's edges, and larger ones up to 3 MB.
export function inputs() {
  const cases = [];
  const small = [0, 1, 2, 3, 18, 100, 4095, 4096, 4097, 65537];
  for (const [kind, make] of Object.entries(kKinds))
    for (const size of small) cases.push({ name: `${kind}-${size}`, bytes: make(size, size + 7) });
  cases.push({ name: "text-1000000", bytes: text(1000000, 11) });
  cases.push({ name: "mixed-3000000", bytes: mixed(3000000, 12) });
  cases.push({ name: "runs-2000000", bytes: runs(2000000, 13) });
  cases.push({ name: "noise-1000000", bytes: noise(1000000, 14) });
  return cases;
}

let folder = null;
function scratch() {
  if (folder === null) {
    folder = mkdtempSync(join(tmpdir(), "quorvin-web-"));
    process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  }
  return folder;
}

// What the file library of method writes for bytes (mode 1 compresses).
export function libraryCompress(command, method, bytes, name) {
  const source = join(scratch(), `${name}.in`);
  const destination = join(scratch(), `${name}.${method}`);
  writeFileSync(source, bytes);
  const run = spawnSync(command, ["call", method, "1", source, destination], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`quorvin call ${method} failed: ${run.stderr}`);
  return new Uint8Array(readFileSync(destination));
}

// A file in the scratch folder with these bytes; returns its path.
export function scratchFile(name, bytes) {
  const path = join(scratch(), name);
  writeFileSync(path, bytes);
  return path;
}
