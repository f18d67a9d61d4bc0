// The page in headless Chromium: serves the built page on 127.0.0.1,
// drives the browser through the DevTools protocol on a pipe, feeds files
// to the page's <input type="file">, and checks that each download link
// gives the file libraries' bytes under the command's name, that a damaged
// file shows its error, and that no request leaves the page's origin. Saves
// a screenshot as QUORVIN_WEB_BUILD/screenshot.png.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

import { libraryCompress, mixed, nativeCommand, scratchFile, text } from "./fixtures.mjs";

const build = process.env.QUORVIN_WEB_BUILD;
const pageDir = join(build, "page");
const command = nativeCommand();
const kTimeout = 120000;

// ---- a static server for the page, which records every request ----
const kTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
const served = [];
const server = createServer((request, response) => {
  served.push(request.url);
  const path = normalize(join(pageDir, decodeURIComponent(new URL(request.url, "http://x").pathname)));
  try {
    if (!path.startsWith(pageDir)) throw new Error("outside");
    const body = readFileSync(path.endsWith("/") ? join(path, "index.html") : path);
    response.writeHead(200, { "content-type": kTypes[extname(path) || ".html"] || "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- Chromium with the DevTools protocol on file descriptors 3 and 4 ----
const profile = mkdtempSync(join(tmpdir(), "quorvin-chromium-"));
const flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-default-apps",
  "--no-default-browser-check", "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank"];
if (process.getuid?.() === 0) flags.unshift("--no-sandbox");
const browser = spawn(process.env.QUORVIN_CHROMIUM, flags, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
let browserLog = "";
browser.stderr.on("data", (chunk) => { browserLog += chunk; });

let nextId = 1;
const waiting = new Map();
const listeners = [];
let received = Buffer.alloc(0);
browser.stdio[4].on("data", (chunk) => {
  received = Buffer.concat([received, chunk]);
  for (let end; (end = received.indexOf(0)) >= 0; received = received.subarray(end + 1)) {
    const message = JSON.parse(received.subarray(0, end).toString("utf8"));
    if (message.id !== undefined) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(`${message.error.message} ${message.error.data || ""}`));
      else resolve(message.result);
    } else {
      for (const listener of listeners) listener(message);
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
}

let failed = false;
async function finish(code) {
  const exited = new Promise((resolve) => browser.once("exit", resolve));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  if (browser.exitCode === null) {
    send("Browser.close").catch(() => {});
    await Promise.race([exited, pause(5000)]);
    if (browser.exitCode === null) browser.kill();
  }
  server.close();
  try {
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  } catch (error) {
    console.error(`left ${profile}: ${error.message}`);
  }
  process.exit(code);
}
const watchdog = setTimeout(() => {
  console.error("browser test timed out\n" + browserLog.slice(-2000));
  finish(1);
}, kTimeout);

try {
  // Every request of the page and of its worker, seen by the browser.
  const requests = [];
  const sessions = [];
  listeners.push(async (message) => {
    if (message.method === "Network.requestWillBeSent") requests.push(message.params.request.url);
    if (message.method === "Target.attachedToTarget") {
      const sessionId = message.params.sessionId;
      sessions.push(sessionId);
      await send("Network.enable", {}, sessionId).catch(() => {});
      await send("Runtime.runIfWaitingForDebugger", {}, sessionId).catch(() => {});
    }
  });

  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  await page("Network.enable");
  await page("Page.enable");
  await page("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height: 1400, deviceScaleFactor: 1, mobile: false });

  async function evaluate(expression) {
    const { result, exceptionDetails } = await page("Runtime.evaluate",
      { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  }

  async function until(expression, what) {
    for (const started = Date.now(); Date.now() - started < kTimeout; ) {
      if (await evaluate(expression)) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`waited in vain for ${what}`);
  }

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
      download: `blob-${method}.out`, identified: method === "lzh" ? "unknown" : method });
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
  const height = await evaluate("document.documentElement.scrollHeight");
  await page("Emulation.setDeviceMetricsOverride", { width: 900, height, deviceScaleFactor: 1, mobile: false });
  const { data } = await page("Page.captureScreenshot", { format: "png" });
  writeFileSync(join(build, "screenshot.png"), Buffer.from(data, "base64"));
  console.log(`ok: ${files.length} files through the page at ${origin}; screenshot in ${join(build, "screenshot.png")}`);
} catch (error) {
  failed = true;
  console.error(error.stack || error);
  if (browserLog) console.error("chromium said:\n" + browserLog.slice(-2000));
}
clearTimeout(watchdog);
await finish(failed ? 1 : 0);
