// SPDX-License-Identifier: MIT
// Puts the npm package and the page together from the emscripten outputs
// and the sources:
//   node assemble.mjs WEB_SOURCE_DIR WASM_DIR OUT_DIR
// writes OUT_DIR/package/ (index.mjs, index.cjs, index.d.ts, README.md,
// package.json) and OUT_DIR/page/ (index.html, style.css, app.js,
// worker.js, quorvin.wasm). Each entry point is the loader, the interface
// body (src/api.js) and the entry's exports, in one file.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [source, wasmDir, out] = process.argv.slice(2);
const read = (...parts) => readFileSync(join(...parts), "utf8");

const api = read(source, "src", "api.js");
const names = ["ready", "methods", "compress", "expand", "identify", "methodTable", "version", "Encoder", "Decoder",
  "QuorvinError", "compressionStream", "expansionStream"];

const embedded = read(wasmDir, "quorvin_embedded.js");
const packageDir = join(out, "package");
rmSync(packageDir, { recursive: true, force: true });
mkdirSync(packageDir, { recursive: true });
writeFileSync(join(packageDir, "index.mjs"), `${embedded}\n${api}
const quorvin = bindQuorvin(createQuorvinModule);
export const { ${names.join(", ")} } = quorvin;
export default quorvin;
`);
writeFileSync(join(packageDir, "index.cjs"), `${embedded}\n${api}
const quorvin = bindQuorvin(createQuorvinModule);
module.exports = { ...quorvin, default: quorvin };
`);
copyFileSync(join(source, "src", "index.d.ts"), join(packageDir, "index.d.ts"));
copyFileSync(join(source, "README.md"), join(packageDir, "README.md"));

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
writeFileSync(join(pageDir, "worker.js"), `${read(wasmDir, "quorvin_page.js")}\n${api}
const quorvin = bindQuorvin(createQuorvinModule, { locateFile: () => "quorvin.wasm" });
${read(source, "page", "worker.js")}`);
