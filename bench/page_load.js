// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Measures the learner's page: its size, its WebAssembly modules' sizes, the time from navigation
// to the first ordering shown, the time the page takes to record the whole trace from 0,1,2,3 and
// the time the traced module takes to run every call from 0,1,2,3 statement by statement (its
// modules compiled first, as on a first call), in headless chromium, over 20 loads, each in a fresh browser context of one running chromium;
// then Run all at its fastest, from the first ordering to the last. Figures to read, never a verdict.
//
// Usage: node bench/page_load.js [PAGE [NODE_MODULES]]
//   PAGE          default build/web/permlist-<version>.html, the one there is
//   NODE_MODULES  where the page's tests installed Playwright: build/default/tests/web/node_modules
// The chromium it starts is PERMLIST_CHROMIUM, or chromium on PATH.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const LOADS = 20;
const RUNS = 5;
const sourceDir = path.dirname(__dirname);

function defaultPage() {
  const folder = path.join(sourceDir, "build", "web");
  const pages = fs.readdirSync(folder).filter((name) => /^permlist-.*\.html$/.test(name));
  if (pages.length !== 1) throw new Error(`${folder} holds ${pages.length} pages, not one: name it`);
  return path.join(folder, pages[0]);
}

// A module's bytes, as the page holds them under KEY.
function moduleSize(html, key) {
  const block = html.match(/<script type="application\/json" id="page-data">([^<]*)<\/script>/);
  if (!block) throw new Error("the page holds no data block");
  return Buffer.from(JSON.parse(block[1])[key], "base64").length;
}

// Every call from 0,1,2,3 to the last ordering in the traced module, timed in the page.
function traceEveryCall(tab) {
  return tab.evaluate(() => {
    const start = performance.now();
    let statements = 0;
    for (let cells = [0, 1, 2, 3]; ;) {
      const call = window.permlistTrace.traceCall(cells);
      statements += call.statements.length;
      if (!call.returned) break;
      cells = call.after;
    }
    return [performance.now() - start, statements];
  });
}

function chromiumOnPath() {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(folder, "chromium");
    if (folder && fs.existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on PATH: name one in PERMLIST_CHROMIUM");
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Run all at the fastest speed the page offers, timed in the page from the press to the last ordering.
function runAll(tab) {
  return tab.evaluate(() => new Promise((done) => {
    const speed = document.getElementById("speed");
    speed.value = speed.max;
    speed.dispatchEvent(new Event("input"));
    const phase = document.getElementById("phase");
    const start = performance.now();
    new MutationObserver((_, observer) => {
      if (phase.dataset.kind === "no-pivot") {
        observer.disconnect();
        done(performance.now() - start);
      }
    }).observe(phase, { attributes: true });
    document.getElementById("run").click();
  }));
}

async function main() {
  const page = path.resolve(process.argv[2] || defaultPage());
  const modules = path.resolve(process.argv[3] || path.join(sourceDir, "build", "default", "tests", "web", "node_modules"));
  const { chromium } = require(require.resolve("@playwright/test", { paths: [modules] }));
  const html = fs.readFileSync(page, "utf8");
  console.log(`page    ${fs.statSync(page).size} bytes (goal: at most 98,304)`);
  console.log(`module  ${moduleSize(html, "module")} bytes, traced ${moduleSize(html, "tracedModule")} bytes (goal: under 8,192 each)`);

  // Chromium's crash reports and settings go to a folder of the run's own, not the user's home.
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "page-load-"));
  const browser = await chromium.launch({
    executablePath: process.env.PERMLIST_CHROMIUM || chromiumOnPath(),
    env: { ...process.env, XDG_CONFIG_HOME: scratch, XDG_CACHE_HOME: scratch },
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const times = [];
  const readTimes = []; // the floor: the file read, before any of it is parsed
  const traceTimes = [];
  const runTimes = [];
  const executionTimes = [];
  let statements = 0;
  try {
    for (let load = 0; load < LOADS; ++load) {
      const context = await browser.newContext();
      await context.route("**/*", (route) => (route.request().url().startsWith("file:") ? route.continue() : route.abort()));
      const tab = await context.newPage();
      await tab.goto(pathToFileURL(page).href);
      await tab.waitForFunction(() => performance.getEntriesByName("first-ordering").length > 0);
      // The mark's time counts from the navigation's start.
      const [ordering, read, trace] = await tab.evaluate(() => [performance.getEntriesByName("first-ordering")[0].startTime,
        performance.getEntriesByType("navigation")[0].responseEnd, performance.getEntriesByName("trace", "measure")[0].duration]);
      times.push(ordering);
      readTimes.push(read);
      traceTimes.push(trace);
      const [execution, counted] = await traceEveryCall(tab);
      executionTimes.push(execution);
      statements = counted;
      if (load < RUNS) runTimes.push(await runAll(tab));
      await context.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  const shown = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`first ordering shown, ${LOADS} loads: median ${shown(median(times))}, `
    + `range ${shown(Math.min(...times))} to ${shown(Math.max(...times))} (goal: median under 100 ms)`);
  console.log(`of which the file read, before the browser parses it: median ${shown(median(readTimes))}`);
  console.log(`the whole trace from 0,1,2,3 recorded, ${LOADS} loads: median ${shown(median(traceTimes))}, `
    + `longest ${shown(Math.max(...traceTimes))} (goal: under 20 ms)`);
  console.log(`every call from 0,1,2,3 traced statement by statement (${statements} statements), ${LOADS} loads: `
    + `median ${shown(median(executionTimes))}, longest ${shown(Math.max(...executionTimes))} (goal: under 50 ms)`);
  console.log(`Run all at its fastest, first ordering to last, ${RUNS} runs: median ${shown(median(runTimes))}, `
    + `longest ${shown(Math.max(...runTimes))} (goal: under 1 s)`);
}

main().catch((error) => {
  console.error(`page_load.js: ${error.message}`);
  process.exit(1);
});
