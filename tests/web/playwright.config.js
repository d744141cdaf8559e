// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The page's tests in Debian's chromium-headless-shell, never a browser Playwright downloads.
// Playwright itself passes --headless, --no-sandbox and a fresh --user-data-dir for each browser
// it starts.
const path = require("node:path");
const { defineConfig } = require("@playwright/test");

const chromium = process.env.PERMLIST_CHROMIUM;
if (!chromium) throw new Error("PERMLIST_CHROMIUM names no chromium to run the page's tests in");
// Where ctest names the one chromium that web.browser started for every group (browser_server.js),
// what Playwright starts is a pipe to it, not a browser of its own.
const executablePath = process.env.PERMLIST_BROWSER_ENDPOINT ? path.join(__dirname, "browser_pipe.js") : chromium;

module.exports = defineConfig({
  // A folder of its own: a walk of the whole folder would meet other tests' results as they go.
  testDir: path.join(__dirname, "suite"),
  testMatch: "page.test.js",
  // Each ctest test runs Playwright on its own, and Playwright empties its output folder first.
  outputDir: process.env.PERMLIST_RESULTS || path.join(__dirname, "results"),
  reporter: "list",
  workers: 1,
  retries: 0,
  forbidOnly: true,
  // The first failure ends the group: a page whose step never returns fails each test alike, and
  // one is enough to say so.
  maxFailures: 1,
  // A test takes a second or a few here; on two cores running all of CI, where twelve groups share
  // the cores with two other gates, a whole trace walked three ways (some 1,500 steps) took over
  // 120 s: only a test past 300 s has hung. Each action, load and wait is a single thing the page
  // does in well under a second here: one that takes 15 s is a hang, which ends the test long before.
  timeout: 300000,
  expect: { timeout: 15000 },
  use: {
    actionTimeout: 15000,
    navigationTimeout: 15000,
    browserName: "chromium",
    // English unless a test asks for Korean: the page picks its language from the browser's.
    locale: "en-GB",
    headless: true,
    serviceWorkers: "block",
    launchOptions: {
      executablePath,
      args: [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});
