// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The page's tests in Debian's chromium, never a browser Playwright downloads. Playwright itself
// passes --headless, --no-sandbox and a fresh --user-data-dir for each browser it starts.
const path = require("node:path");
const { defineConfig } = require("@playwright/test");

const chromium = process.env.PERMLIST_CHROMIUM;
if (!chromium) throw new Error("PERMLIST_CHROMIUM names no chromium to run the page's tests in");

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
  // Each test takes a second or two here, and a minute or more on two busy cores: the time-outs
  // only catch a page or browser that hangs.
  timeout: 600000,
  expect: { timeout: 120000 },
  use: {
    browserName: "chromium",
    headless: true,
    serviceWorkers: "block",
    launchOptions: {
      executablePath: chromium,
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
