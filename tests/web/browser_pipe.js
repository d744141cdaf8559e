#!@NODE@
// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// What Playwright starts as its chromium when the page's test groups share one (browser_server.js):
// no browser, but a pipe to that one. Playwright speaks to its browser on descriptors 3 and 4; this
// passes those bytes to the shared browser's socket and back, after the switches Playwright gave,
// which the shared browser must have been started with. Playwright's own close and kill end it.
const fs = require("node:fs");
const net = require("node:net");

const endpoint = process.env.PERMLIST_BROWSER_ENDPOINT;
let socketPath;
try {
  socketPath = fs.readFileSync(endpoint, "utf8");
} catch {
  console.error(`the page's tests' chromium is not running: ${endpoint} is gone`);
  process.exit(1);
}

const fromPlaywright = new net.Socket({ fd: 3, readable: true, writable: false });
const toPlaywright = new net.Socket({ fd: 4, readable: false, writable: true });
const browser = net.connect(socketPath);
browser.on("error", (error) => {
  console.error(`the page's tests' chromium is not running: ${socketPath}: ${error.message}`);
  process.exit(1);
});
browser.write(`${JSON.stringify({ switches: process.argv.slice(2) })}\0`);
// The shared browser's answer comes first: taken, or turned away and why; the protocol then.
let answer = Buffer.alloc(0);
let taken = false;
function answered(bytes) {
  answer = Buffer.concat([answer, bytes]);
  const end = answer.indexOf(0);
  if (end < 0) return;
  browser.off("data", answered);
  const { refused } = JSON.parse(answer.subarray(0, end).toString("utf8"));
  if (refused) {
    console.error(refused);
    process.exit(1);
  }
  taken = true;
  toPlaywright.write(answer.subarray(end + 1));
  fromPlaywright.pipe(browser);
  browser.pipe(toPlaywright);
}
browser.on("data", answered);
browser.on("close", () => {
  if (!taken) console.error(`the page's tests' chromium at ${socketPath} hung up before it answered`);
  process.exit(taken ? 0 : 1);
});
fromPlaywright.on("end", () => browser.end());
