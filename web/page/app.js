// SPDX-License-Identifier: MIT
// The page: a list of files, each identified, then expanded or compressed
// by a job of its own, with its progress, Cancel, and a download link to
// the result. Every failure, from reading the file to the job's end, is
// shown in the file's row.
"use strict";

// ---- Where the jobs run ---------------------------------------------------

// Each job runs in a worker of its own, at most this many at once: a file
// never waits behind a long one, Cancel ends the job's worker, and a worker
// that dies fails its own file alone.
const kWorkers = Math.max(2, Math.min(4, navigator.hardwareConcurrency || 2));

function jobError(code, message) {
  return Object.assign(new Error(message), { code });
}

class WorkerPool {
  constructor(size) {
    this.size = size;
    this.idle = [];
    this.running = 0;
    this.waiting = [];
  }

  // Runs message in a worker; returns { promise, cancel }.
  run(message, onProgress, transfer) {
    const job = { message, transfer: transfer || [], onProgress, worker: null, done: false };
    job.promise = new Promise((resolve, reject) => Object.assign(job, { resolve, reject }));
    job.cancel = () => this.end(job, jobError("CANCELLED", "cancelled"), true);
    this.waiting.push(job);
    this.next();
    return job;
  }

  next() {
    while (this.waiting.length > 0 && (this.idle.length > 0 || this.running < this.size)) {
      const job = this.waiting.shift();
      const worker = this.idle.pop() || new Worker("worker.js");
      this.running++;
      job.worker = worker;
      worker.onmessage = (event) => {
        const { progress, result, error } = event.data;
        if (progress !== undefined) {
          if (job.onProgress) job.onProgress(progress);
        } else if (error) {
          this.end(job, jobError(error.code, error.message), false);
        } else {
          this.end(job, null, false, result);
        }
      };
      const died = (event) => {
        if (event.preventDefault) event.preventDefault();
        this.end(job, jobError("WORKER", event.message || "its worker stopped"), true);
      };
      worker.onerror = died;
      worker.onmessageerror = died;
      worker.postMessage({ id: 0, ...job.message }, job.transfer);
    }
  }

  end(job, error, discard, result) {
    if (job.done) return;
    job.done = true;
    if (job.worker === null) {
      this.waiting.splice(this.waiting.indexOf(job), 1);
    } else {
      this.running--;
      job.worker.onmessage = job.worker.onerror = job.worker.onmessageerror = null;
      if (discard) job.worker.terminate();
      else this.idle.push(job.worker);
    }
    if (error) job.reject(error);
    else job.resolve(result);
    this.next();
  }
}

// Opened from file://, where browsers start no worker: the jobs run on the
// page, from inline.js (the module embedded in its loader), and Cancel
// aborts them between the library's steps.
class PageRunner {
  constructor() {
    this.loaded = new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = "inline.js";
      script.onload = resolve;
      script.onerror = () => reject(jobError("UNSERVED", "inline.js did not load"));
      document.head.append(script);
    });
  }

  run(message, onProgress) {
    const controller = new AbortController();
    const job = {};
    job.promise = this.loaded.then(() => new Promise((resolve, reject) => {
      // eslint-disable-next-line no-undef
      runQuorvinJob(message, (reply) => {
        if (reply.progress !== undefined) {
          if (onProgress) onProgress(reply.progress);
        } else if (reply.error) {
          reject(jobError(reply.error.code, reply.error.message));
        } else {
          resolve(reply.result);
        }
      }, controller.signal);
    }));
    job.cancel = () => controller.abort(jobError("CANCELLED", "cancelled"));
    return job;
  }
}

function makeRunner() {
  try {
    const pool = new WorkerPool(kWorkers);
    pool.idle.push(new Worker("worker.js"));
    return pool;
  } catch {
    return new PageRunner();
  }
}

let runner = makeRunner();
const served = document.getElementById("served");

// The methods of the table in the page's list: each one's name, suffix,
// format and what its expansion detects.
function listMethods(methods) {
  const list = document.getElementById("methods");
  for (const { name, suffix, summary, detects } of methods) {
    const term = document.createElement("dt");
    const code = document.createElement("code");
    code.textContent = suffix;
    term.append(`${name.toUpperCase()} (`, code, ")");
    const description = document.createElement("dd");
    description.textContent = `${summary[0].toUpperCase()}${summary.slice(1)}. Its expansion detects ${detects}.`;
    list.append(term, description);
  }
}

// The table, which also tells whether the jobs can run at all: a worker
// that cannot load the module (some browsers start workers from file:// but
// let them read nothing) hands over to the page.
async function loadTable() {
  try {
    return (await runner.run({ job: "table" }).promise).table;
  } catch (error) {
    if (runner instanceof PageRunner) throw error;
    runner = new PageRunner();
    return (await runner.run({ job: "table" }).promise).table;
  }
}

const table = loadTable().then((methods) => {
  document.documentElement.dataset.jobs = runner instanceof PageRunner ? "page" : "worker";
  if (runner instanceof PageRunner) {
    served.hidden = false;
    served.className = "note warn";
    served.querySelector(".text").textContent = "This page was opened from a file, where the browser starts no " +
      "background worker: files convert on the page itself, which stops responding while a large one does.";
  }
  listMethods(methods);
  return methods;
}, (error) => {
  document.documentElement.dataset.jobs = "none";
  served.hidden = false;
  served.className = "error";
  served.querySelector(".text").textContent = `This page cannot convert files here (${error.message}): it needs ` +
    "to be served by a web server.";
  throw error;
});

// ---- Plain words ----------------------------------------------------------

// Well-known formats by their first bytes, named in messages only: none is
// a method of the page.
const kMagic = [
  { name: "gzip", bytes: [0x1f, 0x8b] },
  { name: "zip", bytes: [0x50, 0x4b, 0x03, 0x04] },
  { name: "bzip2", bytes: [0x42, 0x5a, 0x68] },
  { name: "xz", bytes: [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00] },
  { name: "Zstandard", bytes: [0x28, 0xb5, 0x2f, 0xfd] },
  { name: "7-Zip", bytes: [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c] },
  { name: "RAR", bytes: [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07] },
  { name: "PNG image", bytes: [0x89, 0x50, 0x4e, 0x47] },
  { name: "JPEG image", bytes: [0xff, 0xd8, 0xff] },
  { name: "PDF", bytes: [0x25, 0x50, 0x44, 0x46, 0x2d] },
];

function magicOf(bytes) {
  const found = kMagic.find((m) => m.bytes.length <= bytes.length && m.bytes.every((b, i) => bytes[i] === b));
  return found ? found.name : null;
}

// What a failure means, after the library's words.
const kMeaning = {
  CORRUPT: "it holds a code that the compressor cannot have written: the file is damaged, or another method wrote it",
  TRUNCATED: "the file ends before its stream does: it was cut short",
  OUT_OF_MEMORY: "the browser ran out of memory for it",
  WORKER: "the converter stopped unexpectedly",
};

function failureText(error) {
  if (error.code === "OUT_OF_MEMORY" || error.code === "WORKER") return kMeaning[error.code];
  const meaning = kMeaning[error.code];
  return meaning ? `${error.message}: ${meaning}` : error.message;
}

function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  const units = ["KiB", "MiB", "GiB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]} (${bytes} bytes)`;
}

function formatSeconds(seconds) {
  if (seconds < 60) return `${Math.ceil(seconds)} s`;
  return `${Math.floor(seconds / 60)} min ${Math.ceil(seconds % 60)} s`;
}

// The method whose suffix ends name, with something before it.
function methodOfName(name, methods) {
  return methods.find((m) => name.length > m.suffix.length && name.endsWith(m.suffix)) || null;
}

// The result's name as the command gives it: the method's suffix added on
// compression, removed on expansion; a name without it gets ".out".
function outputName(name, action, method, methods) {
  const suffix = methods.find((m) => m.name === method).suffix;
  if (action === "compress") return name + suffix;
  return name.length > suffix.length && name.endsWith(suffix) ? name.slice(0, -suffix.length) : name + ".out";
}

// ---- The list ---------------------------------------------------------------

const list = document.getElementById("list");
const input = document.getElementById("files");
const drop = document.getElementById("drop");
const runAll = document.getElementById("run-all");
const downloadAll = document.getElementById("download-all");
const clear = document.getElementById("clear");
const empty = document.getElementById("empty");
const rows = [];

function updateButtons() {
  runAll.disabled = !rows.some((row) => row.state === "ready" || row.state === "error" || row.state === "cancelled");
  downloadAll.disabled = !rows.some((row) => row.state === "done");
  clear.disabled = rows.length === 0;
  empty.hidden = rows.length > 0;
}

// Sets the row's state, which its data-state shows and its buttons follow.
function setState(row, state) {
  row.state = state;
  row.node.dataset.state = state;
  const part = row.part;
  const running = state === "running";
  const usable = state !== "identifying" && state !== "unreadable";
  part("run").hidden = running;
  part("run").disabled = !usable;
  part("cancel").hidden = !running;
  part("remove").hidden = running;
  for (const name of ["action", "method"]) part(name).disabled = running || !usable;
  part("meter").hidden = !running;
  updateButtons();
}

function showError(row, text) {
  row.part("error").textContent = text;
  row.part("error").hidden = false;
}

// A warning before compressing what is compressed already.
function updateWarning(row) {
  const warning = row.part("warning");
  let text = "";
  if (row.part("action").value === "compress") {
    if (row.identified) text = `This is a ${row.identified.toUpperCase()} file already: compressing it again will not make it smaller. Expand gives what it holds.`;
    else if (row.magic) text = `This looks like a ${row.magic} file, which is compressed already: compressing it again will not make it smaller.`;
  }
  warning.textContent = text;
  warning.hidden = text === "";
}

async function addFile(file, isFolder) {
  const node = document.getElementById("row").content.firstElementChild.cloneNode(true);
  const part = (name) => node.querySelector(`.${name}`);
  const row = { file, node, part, state: "identifying", url: null, job: null, identified: null, magic: null };
  rows.push(row);
  part("name").textContent = file.name;
  part("size").textContent = isFolder ? "folder" : formatSize(file.size);
  part("evidence").textContent = "Identifying…";
  list.append(node);
  setState(row, "identifying");
  for (const [name, label] of [["run", "Convert"], ["cancel", "Cancel"], ["remove", "Remove"]])
    part(name).setAttribute("aria-label", `${label} ${file.name}`);
  part("run").addEventListener("click", () => convert(row));
  part("cancel").addEventListener("click", () => row.job && row.job.cancel());
  part("remove").addEventListener("click", () => removeRow(row));
  part("action").addEventListener("change", () => updateWarning(row));

  let methods;
  try {
    methods = await table;
  } catch (error) {
    return unreadable(row, `Cannot convert files here: ${error.message}.`);
  }
  for (const { name } of methods) part("method").append(new Option(name.toUpperCase(), name));
  if (isFolder) return unreadable(row, "This is a folder: choose or drop the files inside it instead.");
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    return unreadable(row, `Cannot read this file (${error.name}): it may be a folder, or it was moved or removed, or the browser may not read it.`);
  }
  if (!rows.includes(row)) return;
  row.magic = magicOf(new Uint8Array(bytes, 0, Math.min(16, bytes.byteLength)));
  let identified;
  try {
    row.job = runner.run({ job: "identify", bytes }, null, [bytes]);
    ({ identified } = await row.job.promise);
  } catch (error) {
    identified = { method: null, evidence: failureText(error) };
  }
  row.job = null;
  if (!rows.includes(row)) return;
  const bySuffix = methodOfName(file.name, methods);
  // The library's sentence for an unknown file starts with that word.
  const why = identified.evidence.replace(/^unknown: /, "");
  const looks = row.magic ? ` This looks like a ${row.magic} file.` : "";
  if (identified.method !== null) {
    part("evidence").textContent = `Identified as ${identified.method.toUpperCase()}: ${identified.evidence}.`;
    part("method").value = identified.method;
    part("action").value = "expand";
    row.identified = identified.method;
    if (bySuffix !== null && bySuffix.name !== identified.method)
      part("evidence").textContent += ` Its name ends in ${bySuffix.suffix}, the suffix of ${bySuffix.name.toUpperCase()}.`;
  } else if (bySuffix !== null) {
    part("evidence").textContent = `Not identified (${why}); its name ends in ${bySuffix.suffix}, so ${bySuffix.name.toUpperCase()} is assumed.${looks}`;
    part("method").value = bySuffix.name;
    part("action").value = "expand";
  } else {
    part("evidence").textContent = `Not identified (${why}). Choose the method to expand with, or compress it.${looks}`;
    part("method").value = methods[methods.length - 1].name;
    part("action").value = "compress";
    part("scan").hidden = false;
    part("scan-run").addEventListener("click", () => scanFile(row));
  }
  node.dataset.identified = identified.method || "unknown";
  updateWarning(row);
  setState(row, "ready");
}

function unreadable(row, text) {
  row.part("evidence").textContent = "";
  showError(row, text);
  row.node.dataset.identified = "unknown";
  row.node.dataset.error = "UNREADABLE";
  setState(row, "unreadable");
}

function removeRow(row) {
  if (row.job) row.job.cancel();
  if (row.url) URL.revokeObjectURL(row.url);
  const at = rows.indexOf(row);
  if (at < 0) return;
  rows.splice(at, 1);
  const next = rows[at] || rows[at - 1];
  row.node.remove();
  updateButtons();
  // The focus goes to the next row, or to the file button.
  (next ? next.part("run") : input).focus();
}

// Shows how far the job is: the bar, the percentage and the time left.
function showProgress(row, { done, total }, started) {
  const fraction = total === 0 ? 1 : done / total;
  row.part("progress").value = fraction;
  const seconds = (performance.now() - started) / 1000;
  let text = `${Math.floor(fraction * 100)}%`;
  if (fraction > 0 && fraction < 1 && seconds > 0.5) text += `, about ${formatSeconds((seconds * (1 - fraction)) / fraction)} left`;
  row.part("percent").textContent = text;
}

// Lists the streams inside a file that is no stream itself (an image),
// each with a download of its expansion.
async function scanFile(row) {
  const part = (name) => row.node.querySelector(`.${name}`);
  const button = part("scan-run");
  const streams = part("streams");
  button.disabled = true;
  button.textContent = "Scanning…";
  let found;
  try {
    const bytes = await row.file.arrayBuffer();
    ({ streams: found } = await runner.run({ job: "scan", bytes }, null, [bytes]).promise);
  } catch (error) {
    button.textContent = `Scan failed: ${error.message}`;
    return;
  }
  button.textContent = `${found.length} stream${found.length === 1 ? "" : "s"} found inside it`;
  for (const stream of found) {
    const item = document.createElement("li");
    const hex = stream.offset.toString(16).toUpperCase();
    item.textContent = `${stream.method.toUpperCase()} stream at 0x${hex}, ${stream.end - stream.offset} bytes, expands to ${stream.expandedSize} bytes `;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([stream.expansion]));
    link.download = `${row.file.name}.${hex}`;
    link.textContent = "Download";
    item.append(link);
    streams.append(item);
  }
}

async function convert(row) {
  if (row.state === "running" || row.state === "identifying" || row.state === "unreadable") return;
  const part = row.part;
  const action = part("action").value;
  const method = part("method").value;
  // The Convert button goes while the job runs: its focus moves to Cancel.
  const hadFocus = document.activeElement === part("run");
  setState(row, "running");
  if (hadFocus) part("cancel").focus();
  part("progress").value = 0;
  part("percent").textContent = "0%";
  part("error").hidden = true;
  part("outcome").textContent = `${action === "expand" ? "Expanding" : "Compressing"} with ${method.toUpperCase()}…`;
  part("outcome").className = "outcome";
  const link = part("download");
  link.hidden = true;
  if (row.url) URL.revokeObjectURL(row.url);
  delete row.node.dataset.error;

  const started = performance.now();
  let state = "error";
  try {
    const methods = await table;
    let bytes;
    try {
      bytes = await row.file.arrayBuffer();
    } catch (error) {
      throw jobError("UNREADABLE", `the file cannot be read any more (${error.name}): it may have been moved or removed`);
    }
    row.job = runner.run({ job: action, method, bytes }, (progress) => showProgress(row, progress, started), [bytes]);
    const result = await row.job.promise;
    const seconds = (performance.now() - started) / 1000;
    const size = result.output.length;
    const [expanded, packed] = action === "expand" ? [size, row.file.size] : [row.file.size, size];
    const ratio = packed === 0 ? "" : `, ratio ${(expanded / packed).toFixed(3)}`;
    let text = `${formatSize(row.file.size)} → ${formatSize(size)}${ratio}, ${seconds.toFixed(2)} s.`;
    if (action === "expand") text += ` ${method.toUpperCase()} detects ${methods.find((m) => m.name === method).detects}.`;
    if (result.trailing) {
      const { padding, paddingByte, size } = result.trailing;
      const hex = paddingByte === null ? "" : `0x${paddingByte.toString(16).toUpperCase().padStart(2, "0")}`;
      text += padding > 0 ? ` Warning: ${padding} bytes of padding (${hex}) after the stream were ignored.`
        : ` Warning: ${size} bytes after the end of the stream, which are no stream, were ignored.`;
      part("outcome").className = "outcome warn";
      row.node.dataset.trailing = String(size);
    }
    part("outcome").textContent = text;
    const name = outputName(row.file.name, action, method, methods);
    row.url = URL.createObjectURL(new Blob([result.output], { type: "application/octet-stream" }));
    link.href = row.url;
    link.download = name;
    link.textContent = `Download ${name}`;
    link.hidden = false;
    state = "done";
  } catch (error) {
    part("outcome").textContent = "";
    if (error.code === "CANCELLED") {
      part("outcome").textContent = "Cancelled.";
      state = "cancelled";
    } else {
      const what = action === "expand" ? `Cannot expand as ${method.toUpperCase()}` : "Cannot compress";
      const looks = action === "expand" && row.magic ? ` This looks like a ${row.magic} file, which this page does not read.` : "";
      showError(row, `${what}: ${failureText(error)}.${looks}`);
      row.node.dataset.error = error.code || "ERROR";
    }
  } finally {
    row.job = null;
    if (!rows.includes(row)) return;
    const focusLost = document.activeElement === part("cancel") || document.activeElement === document.body;
    setState(row, state);
    // The focus stays in the row: on the link, or back on Convert.
    if (focusLost) (state === "done" ? link : part("run")).focus();
  }
}

// ---- Adding files -----------------------------------------------------------

function addFiles(files, folders) {
  [...files].forEach((file, i) => addFile(file, Boolean(folders && folders[i])));
}

input.addEventListener("change", () => {
  addFiles(input.files);
  input.value = "";
});

// Files dropped anywhere on the page join the list; the drop zone shows
// where. Without this a file dropped beside the zone would replace the page.
for (const type of ["dragenter", "dragover"])
  window.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
window.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) drop.classList.remove("over");
});
window.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  const { files, items } = event.dataTransfer;
  // A dropped folder comes as a File that cannot be read; its entry says so.
  const folders = [...files].map((_, i) => {
    const entry = items && items[i] && items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
    return entry !== null && entry.isDirectory;
  });
  addFiles(files, folders);
});

runAll.addEventListener("click", () => {
  for (const row of rows.slice()) if (row.state === "ready" || row.state === "error" || row.state === "cancelled") convert(row);
});

// Each result in turn, as its link would give it.
downloadAll.addEventListener("click", async () => {
  for (const row of rows.filter((r) => r.state === "done")) {
    row.part("download").click();
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
});

clear.addEventListener("click", () => {
  for (const row of rows) {
    if (row.job) row.job.cancel();
    if (row.url) URL.revokeObjectURL(row.url);
  }
  rows.length = 0;
  list.replaceChildren();
  updateButtons();
  input.focus();
});

updateButtons();
