// SPDX-License-Identifier: MIT
// The page: a list of files, each identified, then expanded or compressed
// by the worker, with a download link to the result.
"use strict";

const worker = new Worker("worker.js");
const pending = new Map();
let nextId = 1;

// Sends a job to the worker; resolves with its result, reports progress.
function job(message, onProgress, transfer) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ id, ...message }, transfer || []);
  });
}

worker.onmessage = (event) => {
  const { id, progress, result, error } = event.data;
  const waiting = pending.get(id);
  if (waiting === undefined) return;
  if (progress !== undefined) {
    if (waiting.onProgress) waiting.onProgress(progress);
    return;
  }
  pending.delete(id);
  if (error) waiting.reject(error);
  else waiting.resolve(result);
};

const table = job({ job: "table" }).then((result) => result.table);

const list = document.getElementById("list");
const input = document.getElementById("files");
const drop = document.getElementById("drop");
const runAll = document.getElementById("run-all");
const clear = document.getElementById("clear");
const empty = document.getElementById("empty");
const rows = [];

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

function updateButtons() {
  const idle = rows.some((row) => !row.busy);
  runAll.disabled = !idle;
  clear.disabled = rows.length === 0 || rows.some((row) => row.busy);
  empty.hidden = rows.length > 0;
}

async function addFile(file) {
  const node = document.getElementById("row").content.firstElementChild.cloneNode(true);
  const part = (name) => node.querySelector(`.${name}`);
  const row = { file, node, busy: true, url: null };
  rows.push(row);
  part("name").textContent = file.name;
  part("size").textContent = formatSize(file.size);
  part("evidence").textContent = "Identifying…";
  part("run").disabled = true;
  list.append(node);
  updateButtons();
  part("run").addEventListener("click", () => convert(row));

  const methods = await table;
  const bytes = await file.arrayBuffer();
  let identified;
  try {
    ({ identified } = await job({ job: "identify", bytes }, null, [bytes]));
  } catch (error) {
    identified = { method: null, evidence: error.message };
  }
  const bySuffix = methodOfName(file.name, methods);
  // The library's sentence for an unknown file starts with that word.
  const why = identified.evidence.replace(/^unknown: /, "");
  if (identified.method !== null) {
    part("evidence").textContent = `Identified as ${identified.method.toUpperCase()}: ${identified.evidence}.`;
    part("method").value = identified.method;
    part("action").value = "expand";
    if (bySuffix !== null && bySuffix.name !== identified.method)
      part("evidence").textContent += ` Its name ends in ${bySuffix.suffix}, the suffix of ${bySuffix.name.toUpperCase()}.`;
  } else if (bySuffix !== null) {
    part("evidence").textContent = `Not identified (${why}); its name ends in ${bySuffix.suffix}, so ${bySuffix.name.toUpperCase()} is assumed.`;
    part("method").value = bySuffix.name;
    part("action").value = "expand";
  } else {
    part("evidence").textContent = `Not identified (${why}). Choose the method to expand with, or compress it.`;
    part("method").value = "lzw";
    part("action").value = "compress";
    part("scan").hidden = false;
    part("scan-run").addEventListener("click", () => scanFile(row));
  }
  row.node.dataset.identified = identified.method || "unknown";
  row.busy = false;
  part("run").disabled = false;
  updateButtons();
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
    ({ streams: found } = await job({ job: "scan", bytes }, null, [bytes]));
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
  if (row.busy) return;
  const part = (name) => row.node.querySelector(`.${name}`);
  const action = part("action").value;
  const method = part("method").value;
  row.busy = true;
  updateButtons();
  for (const name of ["run", "action", "method"]) part(name).disabled = true;
  const progress = part("progress");
  progress.hidden = false;
  progress.value = 0;
  part("error").hidden = true;
  part("outcome").textContent = `${action === "expand" ? "Expanding" : "Compressing"} with ${method.toUpperCase()}…`;
  part("outcome").className = "outcome";
  const link = part("download");
  link.hidden = true;
  if (row.url) URL.revokeObjectURL(row.url);
  row.node.dataset.state = "running";

  const started = performance.now();
  try {
    const methods = await table;
    const bytes = await row.file.arrayBuffer();
    const result = await job({ job: action, method, bytes }, (done) => { progress.value = done; }, [bytes]);
    const seconds = (performance.now() - started) / 1000;
    const size = result.output.length;
    const [expanded, packed] = action === "expand" ? [size, row.file.size] : [row.file.size, size];
    const ratio = packed === 0 ? "" : `, ratio ${(expanded / packed).toFixed(3)}`;
    let text = `${formatSize(row.file.size)} → ${formatSize(size)}${ratio}, ${seconds.toFixed(2)} s.`;
    if (action === "expand" && method === "lzh") text += " LZH carries no check: the output is what its bytes say.";
    if (result.trailing > 0) {
      text += ` Warning: ${result.trailing} bytes after the end of the stream were ignored.`;
      part("outcome").className = "outcome warn";
      row.node.dataset.trailing = String(result.trailing);
    }
    part("outcome").textContent = text;
    const name = outputName(row.file.name, action, method, methods);
    row.url = URL.createObjectURL(new Blob([result.output], { type: "application/octet-stream" }));
    link.href = row.url;
    link.download = name;
    link.textContent = `Download ${name}`;
    link.hidden = false;
    row.node.dataset.state = "done";
  } catch (error) {
    part("outcome").textContent = "";
    const what = action === "expand" ? `Cannot expand as ${method.toUpperCase()}` : "Cannot compress";
    part("error").textContent = `${what}: ${error.message}.`;
    part("error").hidden = false;
    row.node.dataset.state = "error";
    row.node.dataset.error = error.code;
  } finally {
    progress.value = 1;
    progress.hidden = true;
    row.busy = false;
    for (const name of ["run", "action", "method"]) part(name).disabled = false;
    updateButtons();
  }
}

function addFiles(files) {
  for (const file of files) addFile(file);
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
  addFiles(event.dataTransfer.files);
});

runAll.addEventListener("click", async () => {
  for (const row of rows.slice()) if (!row.busy && row.node.dataset.state !== "done") await convert(row);
});

clear.addEventListener("click", () => {
  for (const row of rows) if (row.url) URL.revokeObjectURL(row.url);
  rows.length = 0;
  list.replaceChildren();
  updateButtons();
});

updateButtons();
