// SPDX-License-Identifier: MIT
// The page in headless Chromium: serves the built page on 127.0.0.1,
// drives the browser through the DevTools protocol on a pipe, feeds files
// to the page's <input type="file">, and checks that each download link
// gives the file libraries' bytes under the command's name, that a damaged
// file shows its error, and that no request leaves the page's origin. Saves
// a screenshot as QUORVIN_WEB_BUILD/screenshot.png.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launch, serve } from "./chromium.mjs";
import { libraryCompress, mixed, nativeCommand, scratchFile, text } from "./fixtures.mjs";

const build = process.env.QUORVIN_WEB_BUILD;
const pageDir = join(build, "page");
const command = nativeCommand();
const kTimeout = 120000;

const server = await serve(pageDir);
const { origin, served } = server;
const chromium = await launch(process.env.QUORVIN_CHROMIUM, { timeout: kTimeout });
const { send, page, evaluate, until, listeners } = chromium;

let failed = false;
async function finish(code) {
  await chromium.close();
  server.close();
  process.exit(code);
}
const watchdog = setTimeout(() => {
  console.error("browser test timed out\n" + chromium.log());
  finish(1);
}, kTimeout);

try {
  // Every request of the page and of its worker, seen by the browser.
  const requests = [];
  listeners.push((message) => {
    if (message.method === "Network.requestWillBeSent") requests.push(message.params.request.url);
  });
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height: 1400, deviceScaleFactor: 1, mobile: false });

  await page("Page.navigate", { url: `${origin}/index.html` });
  await until("document.readyState === 'complete' && typeof worker === 'object'", "the page to load");

  // The files: for each method, one written by its file library with no
  // suffix (LZH, which cannot be identified, is chosen by hand) and one
  // with the command's suffix; a file to compress with each method; an
  // LZW file cut short.
  const sample = mixed(300000, 21);
  const prose = text(120000, 22);
  const files = [];
  for (const method of ["lzh", "lzari", "lzw"]) {
    const packed = libraryCompress(command, method, sample, `sample-${method}`);
    files.push({ name: `blob-${method}`, bytes: packed, action: "expand", method, expect: sample,
      download: `blob-${method}.out`, identified: method });
    const suffix = { lzh: ".qlzh", lzari: ".qlza", lzw: ".qlzw" }[method];
    files.push({ name: `notes${suffix}`, bytes: libraryCompress(command, method, prose, `prose-${method}`),
      action: "expand", method, expect: prose, download: "notes" });
    files.push({ name: `prose-${method}.txt`, bytes: prose, action: "compress", method,
      expect: libraryCompress(command, method, prose, `prose-${method}`), download: `prose-${method}.txt${suffix}` });
  }
  const lzw = libraryCompress(command, "lzw", sample, "sample-lzw");
  files.push({ name: "damaged.qlzw", bytes: lzw.subarray(0, lzw.length >> 1), action: "expand", method: "lzw",
    error: "TRUNCATED" });

  const paths = files.map(({ name, bytes }) => scratchFile(name, bytes));
  const { root } = await page("DOM.getDocument");
  const { nodeId } = await page("DOM.querySelector", { nodeId: root.nodeId, selector: "input[type=file][multiple]" });
  assert.ok(nodeId, "the page has an <input type=file multiple>");
  await page("DOM.setFileInputFiles", { nodeId, files: paths });
  await until(`document.querySelectorAll("#list .file[data-identified]").length === ${files.length}`, "identification");

  const rows = await evaluate(`[...document.querySelectorAll("#list .file")].map((row) => ({
    name: row.querySelector(".name").textContent, identified: row.dataset.identified,
    method: row.querySelector(".method").value, action: row.querySelector(".action").value,
    evidence: row.querySelector(".evidence").textContent }))`);
  for (const [i, file] of files.entries()) {
    assert.equal(rows[i].name, file.name);
    if (file.identified) assert.equal(rows[i].identified, file.identified, `${file.name}: ${rows[i].evidence}`);
    if (file.name.startsWith("notes.")) assert.equal(rows[i].method, file.method, `${file.name} by its suffix`);
  }

  // Chooses each file's action and method as a user would, then converts all.
  await evaluate(`(() => {
    const choices = ${JSON.stringify(files.map(({ action, method }) => ({ action, method })))};
    document.querySelectorAll("#list .file").forEach((row, i) => {
      row.querySelector(".action").value = choices[i].action;
      row.querySelector(".method").value = choices[i].method;
    });
    document.getElementById("run-all").click();
  })()`);
  await until(`[...document.querySelectorAll("#list .file")].every((row) => row.dataset.state === "done" || row.dataset.state === "error")`,
    "every conversion");

  // Each link is clicked as a user would; the browser saves the download
  // under its id, with the name the link gives it.
  const downloads = mkdtempSync(join(tmpdir(), "quorvin-downloads-"));
  const begun = new Map();
  const completed = new Set();
  listeners.push((message) => {
    if (message.method === "Browser.downloadWillBegin") begun.set(message.params.guid, message.params.suggestedFilename);
    if (message.method === "Browser.downloadProgress" && message.params.state === "completed") completed.add(message.params.guid);
  });
  await send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true });
  try {
    for (const [i, file] of files.entries()) {
      const result = await evaluate(`(() => {
        const row = document.querySelectorAll("#list .file")[${i}];
        const link = row.querySelector("a[download]");
        const error = row.querySelector(".error");
        if (row.dataset.state !== "done") return { state: row.dataset.state, code: row.dataset.error, error: error.hidden ? "" : error.textContent };
        link.focus();
        link.click();
        return { state: "done", visible: !link.hidden && link.offsetParent !== null, focused: document.activeElement === link };
      })()`);
      if (file.error) {
        assert.equal(result.state, "error", file.name);
        assert.equal(result.code, file.error, file.name);
        assert.match(result.error, /truncated/i, `${file.name} shows its error`);
        continue;
      }
      assert.equal(result.state, "done", `${file.name}: ${result.error}`);
      assert.ok(result.visible && result.focused, `${file.name}: its link is shown and takes the focus`);
      const started = Date.now();
      let guid;
      while (!(guid = [...begun.keys()].find((g) => completed.has(g)))) {
        assert.ok(Date.now() - started < kTimeout, `${file.name}: the download`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      assert.equal(begun.get(guid), file.download, `${file.name}: the download's name`);
      begun.delete(guid);
      const saved = readFileSync(join(downloads, guid));
      assert.ok(saved.equals(Buffer.from(file.expect)), `${file.name}: the downloaded bytes`);
    }
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }

  // Nothing but the page's own origin, and blob: URLs of its results.
  const foreign = requests.filter((url) => !url.startsWith(origin + "/") && !url.startsWith("blob:") && !url.startsWith("data:"));
  assert.deepEqual(foreign, [], "requests beyond the page's origin");
  assert.ok(requests.some((url) => url.endsWith("/quorvin.wasm")), `the worker's request is seen: ${requests.join(" ")}`);
  const expected = ["/index.html", "/style.css", "/app.js", "/worker.js", "/quorvin.wasm"];
  assert.deepEqual([...new Set(served)].sort(), expected.sort(), "what the server gave");

  // A file dropped on the drop zone joins the list.
  const box = await evaluate(`(() => { const zone = document.getElementById("drop");
    zone.scrollIntoView();
    const r = zone.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  const dropped = scratchFile("dropped.qlzw", lzw);
  const drag = { items: [], files: [dropped], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"])
    await page("Input.dispatchDragEvent", { type, x: box.x, y: box.y, data: drag });
  await until(`[...document.querySelectorAll("#list .file")].some((row) =>
    row.querySelector(".name").textContent === "dropped.qlzw" && row.dataset.identified === "lzw")`, "the dropped file");

  // Usable from the keyboard: Tab reaches the file input, the buttons, each
  // row's controls and its link, in the page's order.
  const reached = [];
  for (let i = 0; i < 16; i++) {
    for (const type of ["keyDown", "keyUp"])
      await page("Input.dispatchKeyEvent", { type, key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 });
    reached.push(await evaluate(`(() => { const e = document.activeElement;
      return e.id ? "#" + e.id : e.className ? "." + e.className : e.tagName.toLowerCase(); })()`));
  }
  const start = reached.indexOf("#files");
  assert.deepEqual(reached.slice(start, start + 7), ["#files", "#run-all", "#clear", ".action", ".method", ".run", ".download"],
    "the order of Tab");

  // Readable on a phone-sized window: nothing wider than the window.
  await page("Emulation.setDeviceMetricsOverride", { width: 360, height: 740, deviceScaleFactor: 1, mobile: true });
  const overflow = await evaluate("document.documentElement.scrollWidth - window.innerWidth");
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a 360 px window`);
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height: 1400, deviceScaleFactor: 1, mobile: false });

  await evaluate(`(() => {
    const keep = new Set(["blob-lzw", "blob-lzh", "prose-lzari.txt", "damaged.qlzw"]);
    for (const row of document.querySelectorAll("#list .file"))
      if (!keep.has(row.querySelector(".name").textContent)) row.remove();
  })()`);
  const height = await evaluate("Math.ceil(document.querySelector('main').getBoundingClientRect().bottom) + 16");
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height, deviceScaleFactor: 1, mobile: false });
  const { data } = await page("Page.captureScreenshot", { format: "png" });
  writeFileSync(join(build, "screenshot.png"), Buffer.from(data, "base64"));
  console.log(`ok: ${files.length} files through the page at ${origin}; screenshot in ${join(build, "screenshot.png")}`);
} catch (error) {
  failed = true;
  console.error(error.stack || error);
  console.error("chromium said:\n" + chromium.log());
}
clearTimeout(watchdog);
await finish(failed ? 1 : 0);
