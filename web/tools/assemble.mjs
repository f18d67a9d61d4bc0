// SPDX-License-Identifier: MIT
// Puts the npm package and the page together from the emscripten outputs
// and the sources:
//   node assemble.mjs WEB_SOURCE_DIR WASM_DIR OUT_DIR
// writes OUT_DIR/package/ (index.mjs, index.cjs, quorvin-wasm.mjs,
// index.d.ts, index.d.mts, README.md, LICENSE, package.json) and OUT_DIR/page/
// (index.html, style.css, app.js, worker.js, quorvin.wasm, inline.js). The module,
// embedded in its loader, is in quorvin-wasm.mjs alone: the ES module
// imports it, the CommonJS entry loads it with import(). Each entry is the
// interface body (src/api.js) and the entry's exports.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [source, wasmDir, out] = process.argv.slice(2);
const read = (...parts) => readFileSync(join(...parts), "utf8");

const api = read(source, "src", "api.js");
const names = ["ready", "methods", "compress", "expand", "identify", "scan", "methodTable", "version", "Encoder", "Decoder",
  "QuorvinError", "compressionStream", "expansionStream"];

const packageDir = join(out, "package");
rmSync(packageDir, { recursive: true, force: true });
mkdirSync(packageDir, { recursive: true });
writeFileSync(join(packageDir, "quorvin-wasm.mjs"), `${read(wasmDir, "quorvin_embedded.js")}
export default createQuorvinModule;
`);
writeFileSync(join(packageDir, "index.mjs"), `import createQuorvinModule from "./quorvin-wasm.mjs";
${api}
const quorvin = bindQuorvin(createQuorvinModule);
export const { ${names.join(", ")} } = quorvin;
export default quorvin;
`);
writeFileSync(join(packageDir, "index.cjs"), `${api}
const quorvin = bindQuorvin((options) => import("./quorvin-wasm.mjs").then((loader) => loader.default(options)));
module.exports = { ...quorvin, default: quorvin };
`);
// The same declarations for both entries: as CommonJS (index.d.ts, which
// node10 resolution reads too) and as an ES module (index.d.mts).
for (const name of ["index.d.ts", "index.d.mts"]) copyFileSync(join(source, "src", "index.d.ts"), join(packageDir, name));
copyFileSync(join(source, "README.md"), join(packageDir, "README.md"));
copyFileSync(join(source, "..", "LICENSE"), join(packageDir, "LICENSE"));

// The published manifest is the source's without what only development
// needs; its version is the library's own.
const { version } = await import(pathToFileURL(join(packageDir, "index.mjs")).href);
const manifest = JSON.parse(read(source, "package.json"));
delete manifest.devDependencies;
delete manifest.scripts;
manifest.version = await version();
writeFileSync(join(packageDir, "package.json"), JSON.stringify(manifest, null, 2) + "\n");

const pageDir = join(out, "page");
rmSync(pageDir, { recursive: true, force: true });
mkdirSync(pageDir, { recursive: true });
for (const name of ["index.html", "style.css", "app.js"]) copyFileSync(join(source, "page", name), join(pageDir, name));
copyFileSync(join(wasmDir, "quorvin_page.wasm"), join(pageDir, "quorvin.wasm"));
const jobs = read(source, "page", "jobs.js");
writeFileSync(join(pageDir, "worker.js"), `${read(wasmDir, "quorvin_page.js")}\n${api}
const quorvin = bindQuorvin(createQuorvinModule, { locateFile: () => "quorvin.wasm" });
${jobs}
${read(source, "page", "worker.js")}`);
// The jobs on the page itself, for a page opened from file://, where a
// worker cannot start and quorvin.wasm cannot be fetched: the module comes
// embedded in its loader, and app.js loads this only then.
writeFileSync(join(pageDir, "inline.js"), `${read(wasmDir, "quorvin_embedded.js")}\n${api}
const quorvin = bindQuorvin(createQuorvinModule);
${jobs}`);
