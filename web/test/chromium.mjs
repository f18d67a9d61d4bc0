// SPDX-License-Identifier: MIT
// What the browser test and the page's benchmark share: a static server
// for a folder on 127.0.0.1 that records each request, and headless
// Chromium driven through the DevTools protocol on a pipe (file
// descriptors 3 and 4, messages ended by a NUL byte).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const kTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

// Serves folder; resolves to { origin, served (the paths asked for), close }.
export async function serve(folder) {
  const served = [];
  const server = createServer((request, response) => {
    served.push(request.url);
    const path = normalize(join(folder, decodeURIComponent(new URL(request.url, "http://x").pathname)));
    try {
      if (!path.startsWith(folder)) throw new Error("outside the folder");
      const body = readFileSync(path.endsWith("/") ? join(path, "index.html") : path);
      response.writeHead(200, { "content-type": kTypes[extname(path) || ".html"] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, served, close: () => server.close() };
}

// Starts Chromium with a fresh profile and opens a blank page. Resolves to
// { send, page, evaluate, until, listeners, log, close }: send(method,
// params, session) for the browser, page(method, params) for the page,
// evaluate(expression) for a value computed in the page, listeners for the
// protocol's events. The page's workers are attached and their network
// events enabled, so that every request shows as Network.requestWillBeSent.
export async function launch(executable, { timeout = 120000 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "quorvin-chromium-"));
  const flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-default-apps",
    "--no-default-browser-check", "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank"];
  if (process.getuid?.() === 0) flags.unshift("--no-sandbox");
  const browser = spawn(executable, flags, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  const state = { log: "" };
  browser.stderr.on("data", (chunk) => { state.log = (state.log + chunk).slice(-4000); });

  let nextId = 1;
  const waiting = new Map();
  const listeners = [];
  let received = Buffer.alloc(0);
  browser.stdio[4].on("data", (chunk) => {
    received = Buffer.concat([received, chunk]);
    for (let end; (end = received.indexOf(0)) >= 0; received = received.subarray(end + 1)) {
      const message = JSON.parse(received.subarray(0, end).toString("utf8"));
      if (message.id === undefined) {
        for (const listener of listeners) listener(message);
        continue;
      }
      const { resolve, reject, method } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) reject(new Error(`${method}: ${message.error.message} ${message.error.data || ""}`));
      else resolve(message.result);
    }
  });

  function send(method, params = {}, sessionId) {
    const id = nextId++;
    browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
    return new Promise((resolve, reject) => waiting.set(id, { resolve, reject, method }));
  }

  listeners.push(async (message) => {
    if (message.method !== "Target.attachedToTarget") return;
    const sessionId = message.params.sessionId;
    await send("Network.enable", {}, sessionId).catch(() => {});
    await send("Runtime.runIfWaitingForDebugger", {}, sessionId).catch(() => {});
  });
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  await page("Network.enable");
  await page("Page.enable");
  await page("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });

  async function evaluate(expression) {
    const { result, exceptionDetails } = await page("Runtime.evaluate",
      { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  }

  async function until(expression, what) {
    for (const started = Date.now(); Date.now() - started < timeout; ) {
      if (await evaluate(expression)) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`waited in vain for ${what}`);
  }

  async function close() {
    const exited = new Promise((resolve) => browser.once("exit", resolve));
    if (browser.exitCode === null) {
      send("Browser.close").catch(() => {});
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
      if (browser.exitCode === null) browser.kill();
    }
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    } catch (error) {
      console.error(`left ${profile}: ${error.message}`);
    }
  }

  return { send, page, evaluate, until, listeners, log: () => state.log, close };
}
