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
import { pathToFileURL } from "node:url";

import { launch, serve } from "./chromium.mjs";
import { libraryCompress, mixed, nativeCommand, scratchFile, text } from "./fixtures.mjs";

const build = process.env.QUORVIN_WEB_BUILD;
const pageDir = join(build, "page");
const command = nativeCommand();
const kTimeout = 120000;


// The texts whose contrast is measured, and the measure: the WCAG ratio of
// each visible element's colour (its opacity and alpha blended in) to the
// first opaque background behind it; the lowest for each selector.
const kTexts = ["body", ".lead", ".evidence", ".warning", ".error", ".outcome", ".outcome.warn", ".download", ".size"];
const contrasts = `(() => {
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const linear = (v) => (v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  const luminance = ({ r, g, b }) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const over = (top, bottom, alpha) => ({ r: top.r * alpha + bottom.r * (1 - alpha),
    g: top.g * alpha + bottom.g * (1 - alpha), b: top.b * alpha + bottom.b * (1 - alpha) });
  const lowest = {};
  for (const selector of ${JSON.stringify(kTexts)})
    for (const element of document.querySelectorAll(selector)) {
      if (element.offsetParent === null && element !== document.body) continue;
      let background = { r: 255, g: 255, b: 255 };
      let opacity = 1;
      for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      for (let e = element; e; e = e.parentElement) {
        const colour = parse(getComputedStyle(e).backgroundColor);
        if (colour.a > 0) { background = colour; break; }
      }
      const text = parse(getComputedStyle(element).color);
      const shown = over(text, background, text.a * opacity);
      const [light, dark] = [luminance(shown), luminance(background)].sort((x, y) => y - x);
      const ratio = (light + 0.05) / (dark + 0.05);
      lowest[selector] = Math.min(lowest[selector] ?? Infinity, ratio);
    }
  return lowest;
})()`;

function same(actual, expected, what) {
  assert.ok(Buffer.from(actual).equals(Buffer.from(expected)), `${what}: ${actual.length} bytes, ${expected.length} expected`);
}

// The bytes behind the download link of a row (an expression in the
// page), read in a second tab of the same origin that shows the style sheet:
// the page's own Content Security Policy lets it fetch nothing, its blob:
// URLs included.
let reader = null;
async function linkBytes(row) {
  const href = await evaluate(`${row}.querySelector(".download").href`);
  const inReader = async (expression) => (await send("Runtime.evaluate",
    { expression, awaitPromise: true, returnByValue: true }, reader)).result.value;
  if (reader === null) {
    const { targetId } = await send("Target.createTarget", { url: `${origin}/style.css` });
    ({ sessionId: reader } = await send("Target.attachToTarget", { targetId, flatten: true }));
    for (const started = Date.now(); !(await inReader("document.readyState === 'complete' && location.origin !== 'null'")); ) {
      assert.ok(Date.now() - started < 30000, "the tab that reads the links");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  const base64 = await inReader(`fetch(${JSON.stringify(href)}).then((r) => r.blob())
    .then((blob) => new Promise((resolve) => { const reader = new FileReader();
      reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(",") + 1)); reader.readAsDataURL(blob); }))`);
  return Buffer.from(base64, "base64");
}

const server = await serve(pageDir);
const { origin, served } = server;
const chromium = await launch(process.env.QUORVIN_CHROMIUM, { timeout: 30000 });
const { send, page, evaluate, until, listeners } = chromium;

let failed = false;
async function finish(code) {
  await chromium.close();
  server.close();
  process.exit(code);
}
// What the test is doing, for the message of the watchdog.
let stage = "loading the page";
const watchdog = setTimeout(() => {
  console.error(`browser test timed out while ${stage}\n` + chromium.log());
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
  await until("document.readyState === 'complete' && document.documentElement?.dataset.jobs === 'worker'", "the page to load");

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
  // The first bytes of a gzip file, which the page names in its warning.
  const gzipLike = Buffer.concat([Buffer.from([0x1f, 0x8b, 8, 0]), Buffer.from(prose.subarray(0, 5000))]);
  files.push({ name: "archive.gz", bytes: gzipLike, action: "compress", method: "lzw",
    expect: libraryCompress(command, "lzw", gzipLike, "archive"), download: "archive.gz.qlzw", warning: /gzip/, fetch: true });
  files.push({ name: "padded.qlzw", bytes: Buffer.concat([lzw, Buffer.from("trailing bytes")]), action: "expand",
    method: "lzw", expect: sample, download: "padded", fetch: true, trailing: /14 bytes after the end/ });
  files.push({ name: "flash.qlza", bytes: Buffer.concat([libraryCompress(command, "lzari", prose, "prose-lzari"),
    Buffer.alloc(3000, 0xff)]), action: "expand", method: "lzari", expect: prose, download: "flash", fetch: true,
  trailing: /3000 bytes of padding \(0xFF\)/ });

  const paths = files.map(({ name, bytes }) => scratchFile(name, bytes));
  const { root } = await page("DOM.getDocument");
  const { nodeId } = await page("DOM.querySelector", { nodeId: root.nodeId, selector: "input[type=file][multiple]" });
  assert.ok(nodeId, "the page has an <input type=file multiple>");
  await page("DOM.setFileInputFiles", { nodeId, files: paths });
  await until(`document.querySelectorAll("#list .file[data-identified]").length === ${files.length}`, "identification");

  const rows = await evaluate(`[...document.querySelectorAll("#list .file")].map((row) => ({
    name: row.querySelector(".name").textContent, identified: row.dataset.identified,
    method: row.querySelector(".method").value, action: row.querySelector(".action").value,
    evidence: row.querySelector(".evidence").textContent,
    warning: row.querySelector(".warning").hidden ? "" : row.querySelector(".warning").textContent }))`);
  for (const [i, file] of files.entries()) {
    assert.equal(rows[i].name, file.name);
    if (file.identified) assert.equal(rows[i].identified, file.identified, `${file.name}: ${rows[i].evidence}`);
    if (file.name.startsWith("notes.")) assert.equal(rows[i].method, file.method, `${file.name} by its suffix`);
    if (file.warning) assert.match(rows[i].warning, file.warning, `${file.name}: the warning before compressing`);
  }

  stage = "converting every file";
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
  // What the page asked the server for, before the test's own tab below.
  const pageServed = [...served];

  stage = "downloading each result";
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
        if (${Boolean(file.fetch)}) return { state: "done", visible: !link.hidden && link.offsetParent !== null,
          focused: document.activeElement === link, name: link.download };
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
      // Chrome saves some ten downloads of a page without asking: the
      // others' bytes are read from their links.
      if (file.trailing) assert.match(await evaluate(`document.querySelectorAll("#list .file")[${i}].querySelector(".outcome.warn").textContent`),
        file.trailing, `${file.name}: the warning`);
      if (file.fetch) {
        assert.equal(result.name, file.download, `${file.name}: the link's name`);
        same(await linkBytes(`document.querySelectorAll("#list .file")[${i}]`), file.expect, `${file.name}: the link's bytes`);
        continue;
      }
      const started = Date.now();
      let guid;
      while (!(guid = [...begun.keys()].find((g) => completed.has(g)))) {
        assert.ok(Date.now() - started < 30000, `${file.name}: the download (${begun.size} begun, ${completed.size} done)`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      assert.equal(begun.get(guid), file.download, `${file.name}: the download's name`);
      begun.delete(guid);
      const saved = readFileSync(join(downloads, guid));
      assert.ok(saved.equals(Buffer.from(file.expect)), `${file.name}: the downloaded bytes`);
    }

    // Download all follows every result's link once (the clicks are
    // counted: Chrome would ask before saving that many).
    const done = files.filter((file) => !file.error);
    await evaluate(`(() => {
      window.clicked = [];
      HTMLAnchorElement.prototype.click = function () { window.clicked.push(this.download); };
      document.getElementById("download-all").click();
    })()`);
    await until(`window.clicked.length === ${done.length}`, "Download all");
    assert.deepEqual((await evaluate("window.clicked")).sort(), done.map((file) => file.download).sort(), "Download all");
    await evaluate("delete HTMLAnchorElement.prototype.click");
  } finally {
    rmSync(downloads, { recursive: true, force: true });
  }

  stage = "measuring the contrast";
  // Every text of the page reaches 4.5:1 against its background, in the
  // light and the dark scheme.
  for (const scheme of ["light", "dark"]) {
    await page("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: scheme }] });
    const measured = await evaluate(contrasts);
    for (const selector of kTexts) assert.ok(measured[selector], `${scheme}: no visible ${selector} to measure`);
    for (const [selector, ratio] of Object.entries(measured))
      assert.ok(ratio >= 4.5, `${scheme}: ${selector} has a contrast of ${ratio.toFixed(2)}:1`);
  }
  await page("Emulation.setEmulatedMedia", { features: [] });

  // Nothing but the page's own origin, and blob: URLs of its results.
  const foreign = requests.filter((url) => !url.startsWith(origin + "/") && !url.startsWith("blob:") && !url.startsWith("data:"));
  assert.deepEqual(foreign, [], "requests beyond the page's origin");
  assert.ok(requests.some((url) => url.endsWith("/quorvin.wasm")), `the worker's request is seen: ${requests.join(" ")}`);
  const expected = ["/index.html", "/style.css", "/app.js", "/worker.js", "/quorvin.wasm"];
  assert.deepEqual([...new Set(pageServed)].sort(), expected.sort(), "what the server gave");

  stage = "dropping a file";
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

  stage = "pressing Tab";
  // Usable from the keyboard: Tab reaches the file input, the buttons, each
  // row's controls and its link, in the page's order.
  const reached = [];
  for (let i = 0; i < 24; i++) {
    for (const type of ["keyDown", "keyUp"])
      await page("Input.dispatchKeyEvent", { type, key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 });
    reached.push(await evaluate(`(() => { const e = document.activeElement;
      return e.id ? "#" + e.id : e.className ? "." + e.className : e.tagName.toLowerCase(); })()`));
  }
  const start = reached.indexOf("#files");
  assert.deepEqual(reached.slice(start, start + 9), ["#files", "#run-all", "#download-all", "#clear", ".action", ".method", ".run", ".remove", ".download"],
    "the order of Tab");

  // Readable on a phone-sized window: nothing wider than the window.
  await page("Emulation.setDeviceMetricsOverride", { width: 360, height: 740, deviceScaleFactor: 1, mobile: true });
  const overflow = await evaluate("document.documentElement.scrollWidth - window.innerWidth");
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a 360 px window`);
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height: 1400, deviceScaleFactor: 1, mobile: false });

  stage = "removing a file";
  // A file can be removed from the list.
  const count = await evaluate(`document.querySelectorAll("#list .file").length`);
  await evaluate(`[...document.querySelectorAll("#list .file")].find((row) =>
    row.querySelector(".name").textContent === "dropped.qlzw").querySelector(".remove").click()`);
  assert.equal(await evaluate(`document.querySelectorAll("#list .file").length`), count - 1, "Remove");

  stage = "giving folders";
  // Folders, given or dropped, show an error in their row.
  const folder = mkdtempSync(join(tmpdir(), "quorvin-folder-"));
  try {
    writeFileSync(join(folder, "inside.txt"), "a file in a folder");
    await page("DOM.setFileInputFiles", { nodeId, files: [folder] });
    for (const type of ["dragEnter", "dragOver", "drop"])
      await page("Input.dispatchDragEvent", { type, x: box.x, y: box.y, data: { items: [], files: [folder], dragOperationsMask: 1 } });
    await until(`[...document.querySelectorAll("#list .file")].filter((row) => row.dataset.state === "unreadable" &&
      !row.querySelector(".error").hidden && /folder/.test(row.querySelector(".error").textContent)).length === 2`, "the folders' errors");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }

  stage = "cancelling a bomb";
  // A bomb (1 MiB of 0xFF read as LZARI announces 4 GiB) runs while another
  // file converts beside it, and Cancel stops it. Enter on Convert leaves
  // the focus in the row, on the link once the file is done.
  const rowOf = (name) => `[...document.querySelectorAll("#list .file")].find((row) => row.querySelector(".name").textContent === "${name}")`;
  await page("DOM.setFileInputFiles", { nodeId, files: [scratchFile("bomb.qlza", new Uint8Array(1 << 20).fill(0xff)),
    scratchFile("late.qlzw", lzw)] });
  await until(`${rowOf("bomb.qlza")}?.dataset.state === "ready" && ${rowOf("late.qlzw")}?.dataset.state === "ready"`, "the bomb's row");
  await evaluate(`${rowOf("bomb.qlza")}.querySelector(".run").click()`);
  await evaluate(`${rowOf("late.qlzw")}.querySelector(".run").focus()`);
  for (const type of ["keyDown", "keyUp"])
    await page("Input.dispatchKeyEvent", { type, key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: type === "keyDown" ? "\r" : undefined });
  await until(`${rowOf("late.qlzw")}.dataset.state === "done"`, "the file beside the bomb");
  assert.equal(await evaluate(`${rowOf("bomb.qlza")}.dataset.state`), "running", "the bomb still runs");
  assert.ok(await evaluate(`document.activeElement === ${rowOf("late.qlzw")}.querySelector(".download")`),
    `the focus after Enter on Convert: ${await evaluate("document.activeElement.outerHTML.slice(0, 80)")}`);
  assert.match(await evaluate(`${rowOf("bomb.qlza")}.querySelector(".percent").textContent`), /^\d+%/, "the percentage");
  const cancelled = Date.now();
  await evaluate(`${rowOf("bomb.qlza")}.querySelector(".cancel").click()`);
  await until(`${rowOf("bomb.qlza")}.dataset.state === "cancelled"`, "Cancel");
  assert.ok(Date.now() - cancelled < 2000, `Cancel took ${Date.now() - cancelled} ms`);

  await evaluate(`(() => {
    const keep = new Set(["blob-lzw", "blob-lzh", "prose-lzari.txt", "damaged.qlzw"]);
    for (const row of document.querySelectorAll("#list .file"))
      if (!keep.has(row.querySelector(".name").textContent)) row.remove();
  })()`);
  const height = await evaluate("Math.ceil(document.querySelector('main').getBoundingClientRect().bottom) + 16");
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height, deviceScaleFactor: 1, mobile: false });
  const { data } = await page("Page.captureScreenshot", { format: "png" });
  writeFileSync(join(build, "screenshot.png"), Buffer.from(data, "base64"));

  stage = "opening the page from file://";
  // Opened from file://, the page says so and converts on its own thread.
  await page("Page.navigate", { url: pathToFileURL(join(pageDir, "index.html")).href });
  await until("document.documentElement?.dataset.jobs === 'page'", "the page from file://");
  assert.match(await evaluate(`document.getElementById("served").hidden ? "" : document.getElementById("served").textContent`),
    /opened from a file[\s\S]*web\.sh serve/, "what the page says from file://");
  const local = await page("DOM.getDocument");
  const localInput = await page("DOM.querySelector", { nodeId: local.root.nodeId, selector: "#files" });
  await page("DOM.setFileInputFiles", { nodeId: localInput.nodeId, files: [scratchFile("local.qlzw", lzw)] });
  await until(`document.querySelector("#list .file")?.dataset.identified === "lzw"`, "identification from file://");
  await evaluate(`document.querySelector("#list .file .run").click()`);
  await until(`document.querySelector("#list .file").dataset.state === "done"`, "expansion from file://");
  assert.match(await evaluate(`document.querySelector("#list .file .outcome").textContent`), new RegExp(`\\(${sample.length} bytes\\)`),
    "the size from file://");

  console.log(`ok: ${files.length} files through the page at ${origin} and from file://; screenshot in ${join(build, "screenshot.png")}`);
} catch (error) {
  failed = true;
  console.error(error.stack || error);
  console.error("chromium said:\n" + chromium.log());
}
clearTimeout(watchdog);
await finish(failed ? 1 : 0);
