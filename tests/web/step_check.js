// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Before the page's tests, once: the page loads, and its step returns, for every start the tests
// use. A step that never returns holds the page's one thread, and each test would wait out its own
// time-outs; this says so once, within seconds, and the groups that need it then do not run.
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("@playwright/test");
// The chromium and its flags that the tests themselves run.
const { launchOptions } = require(path.join(__dirname, "playwright.config.js")).use;

const STARTS = ["0,1,2,3", "0,3,2,1", "1,1,2,2", "1,2,1,1", "3,1,2,0", "3,2,1,0", "7,7,7,7",
  "-2147483648,2147483647,2147483647,-1"];
// The page records a whole trace in milliseconds; ten seconds is a hang even on two busy cores.
const LOAD_TIME = 10000;

async function checkTheStepReturns() {
  const browser = await chromium.launch(launchOptions);
  try {
    const page = await browser.newPage();
    for (const start of STARTS) {
      try {
        await page.goto(`${pathToFileURL(process.env.PERMLIST_PAGE).href}#cells=${start}&at=0`, { timeout: LOAD_TIME });
        await page.waitForSelector("body[data-ready=true]", { timeout: LOAD_TIME });
      } catch (error) {
        throw new Error(`the page's step did not return from ${start} within ${LOAD_TIME / 1000} s: ${error.message.split("\n")[0]}`);
      }
    }
  } finally {
    await browser.close();
  }
}

checkTheStepReturns().then(
  () => console.log(`the page's step returned from each of ${STARTS.length} starts`),
  (error) => {
    console.error(error.message);
    process.exitCode = 1;
  });
