// SPDX-License-Identifier: MIT
// The page's worker: runs one job at a time off the page's thread (see
// jobs.js, which tools/assemble.mjs puts in front of this with the module's
// loader and the interface). The page ends a worker to cancel its job.
self.onmessage = (event) => {
  runQuorvinJob(event.data, (message, transfer) => self.postMessage(message, transfer || []));
};
