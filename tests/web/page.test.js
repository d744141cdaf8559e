// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The learner's page in a real browser, opened from file:// with every network request refused.
// Its listing is checked against the native program's own output, which ctest names.
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { test, expect } = require("@playwright/test");
const AxeBuilder = require("@axe-core/playwright").default;

const pagePath = process.env.PERMLIST_PAGE;
const programPath = process.env.PERMLIST_PROGRAM;
const screenshotDir = process.env.PERMLIST_SCREENSHOTS;
const pageUrl = pagePath && pathToFileURL(pagePath).href;
const CR_LF_BYTES = 273;

// What the native program writes: the listing the page must give, byte for byte.
function programOutput() {
  return execFileSync(programPath, [], { timeout: 120000 });
}

// Opens the page offline, refusing every request, and keeps every console error or warning, page
// error and request that leaves the file.
async function openPage(page, context) {
  const problems = [];
  page.on("console", (message) => {
    if (["error", "warning"].includes(message.type())) problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("data:")) problems.push(`request: ${request.url()}`);
  });
  // The page's own file is read; anything else it asks for would be the network, and is refused.
  await context.route("**/*", (route) => (route.request().url() === pageUrl ? route.continue() : route.abort()));
  await context.setOffline(true);
  await page.goto(pageUrl);
  await expect(page.locator("body")).toHaveAttribute("data-ready", "true");
  return problems;
}

async function setCells(page, text) {
  await page.fill("#cells-input", text);
  await page.click("#set-cells");
}

const cellValues = (page) => page.locator("#cells").getAttribute("data-values");
const listingLines = async (page) => (await page.locator("#listing").textContent()).split("\n");

// The page's clock becomes the test's, stopped: a run advances only as far as the test lets time
// pass, so a busy machine can neither hurry nor slow it.
async function takeThePagesClock(page) {
  await page.clock.install({ time: 0 });
  await page.reload();
  await expect(page.locator("body")).toHaveAttribute("data-ready", "true");
  // A minute ahead of the page's time, however long loading the page and this call take.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 60000);
}

async function runToEnd(page) {
  await page.locator("#speed").fill("50");
  await page.click("#run");
  await expect(page.locator("#last-note")).toBeVisible({ timeout: 300000 });
}

// The bytes the hex view shows, with the line end chosen.
async function hexBytes(page, lineEnd) {
  await page.locator("#show-hex").check();
  await page.locator(`input[name="line-end"][value="${lineEnd}"]`).check();
  const dump = await page.locator("#hex").textContent();
  const bytes = dump.split("\n").flatMap((row) => row.split(/\s+/).slice(1)).map((pair) => parseInt(pair, 16));
  return Buffer.from(bytes);
}

let problems;
test.beforeEach(async ({ page, context }) => {
  problems = await openPage(page, context);
});
test.afterEach(async () => {
  expect(problems, "no console error or warning, page error or request").toEqual([]);
});

test.describe("offline", { tag: "@offline" }, () => {
  test("the page runs to the last ordering and lists what the program writes", async ({ page }) => {
    const expected = programOutput();
    await runToEnd(page);
    const listing = await page.locator("#listing").textContent();
    expect(`${listing}\n`).toBe(new TextDecoder("euc-kr").decode(expected));
    expect(await hexBytes(page, "lf")).toEqual(expected);
    const windowsBytes = Buffer.from(expected.toString("latin1").replaceAll("\n", "\r\n"), "latin1");
    expect(windowsBytes.length).toBe(CR_LF_BYTES);
    expect(await hexBytes(page, "crlf")).toEqual(windowsBytes);
    await expect(page.locator("#hex")).toHaveAttribute("data-bytes", String(CR_LF_BYTES));
    await expect(page.locator("#step-error")).toBeHidden();
    await expect(page.locator("#cells")).toHaveAttribute("data-values", "3,2,1,0");
  });
});

test.describe("worked example", { tag: "@worked-example" }, () => {
  test("0,3,2,1 steps through pivot 0, successor 3, 1,3,2,0 and 1,0,2,3", async ({ page }) => {
    await setCells(page, "0,3,2,1");
    const seen = [];
    for (let press = 0; press < 12; ++press) {
      await page.click("#step");
      const kind = await page.locator("#phase").getAttribute("data-kind");
      seen.push({
        kind,
        text: await page.locator("#phase-text").textContent(),
        cells: await cellValues(page),
        code: (await page.locator("#code .code-line.current").allTextContents()).join("\n"),
      });
      if (kind === "reversal") break;
    }
    expect(seen.map((phase) => phase.kind)).toEqual([
      "pivot-compare", "pivot-compare", "pivot-compare", "pivot", "successor-compare", "exchange", "reversal"]);
    const phase = (kind) => seen.filter((shown) => shown.kind === kind).at(-1);
    expect(phase("pivot").text).toContain("The pivot is position 0 (0)");
    expect(phase("pivot").code).toContain("while (arrangement[pivot] >= arrangement[pivot + 1])");
    expect(phase("successor-compare").text).toContain("the successor is position 3");
    expect(phase("successor-compare").code).toContain("while (arrangement[pivot] >= arrangement[successor])");
    expect(phase("exchange").cells).toBe("1,3,2,0");
    expect(phase("exchange").code).toBe("    exchange_elements(&arrangement[pivot], &arrangement[successor]);");
    expect(phase("reversal").cells).toBe("1,0,2,3");
    expect(phase("reversal").code).toContain("for (std::int32_t low = pivot + 1");
    expect(await listingLines(page)).toEqual(["0,3,2,1,", "1,0,2,3,"]);
    await expect(page.locator("#step-error")).toBeHidden();
  });
});

test.describe("edges", { tag: "@edges" }, () => {
  const listings = [
    { cells: "1,1,2,2", lines: ["1,1,2,2,", "1,2,1,2,", "1,2,2,1,", "2,1,1,2,", "2,1,2,1,", "2,2,1,1,"] },
    { cells: "3,2,1,0", lines: ["3,2,1,0,"] },
    { cells: "7,7,7,7", lines: ["7,7,7,7,"] },
    { cells: "2, 1, 0, 0,", lines: ["2,1,0,0,"] },
    { cells: "-2147483648,2147483647,2147483647,-1", first: "-2147483648,2147483647,2147483647,-1,",
      last: "2147483647,2147483647,-1,-2147483648,", count: 10 },
  ];
  for (const { cells, lines, first, last, count } of listings) {
    test(`${cells} lists each ordering that follows once, then stops`, async ({ page }) => {
      await setCells(page, cells);
      await expect(page.locator("#cells-message")).toHaveText("");
      const start = await cellValues(page);
      await runToEnd(page);
      const shown = await listingLines(page);
      const orderings = shown.slice(0, -1);
      expect(shown.at(-1)).toBe("키보루씨 알고리즘 공부좀 하세요");
      if (lines) expect(orderings).toEqual(lines);
      else expect([orderings[0], orderings.at(-1), orderings.length]).toEqual([first, last, count]);
      if (orderings.length === 1) expect(await cellValues(page)).toBe(start);
      await expect(page.locator("#phase")).toHaveAttribute("data-kind", "no-pivot");
      await expect(page.locator("#step-error")).toBeHidden();
    });
  }

  test("a last ordering gets no next one, and its cells stay as they are", async ({ page }) => {
    await setCells(page, "3,2,1,0");
    await page.click("#next");
    expect(await cellValues(page)).toBe("3,2,1,0");
    await expect(page.locator("#last-note")).toContainText("std::next_permutation");
    await expect(page.locator("#phase-text")).toContainText("3,2,1,0 is the last ordering");
    await expect(page.locator("#next")).toBeDisabled();
  });

  const refusals = [
    { input: "1,2,3", message: "Four values are needed; that is 3." },
    { input: "1,2,3,4,5", message: "Four values are needed; that is 5." },
    { input: "1,2,x,4", message: "“x” is not an integer." },
    { input: "1.5,2,3,4", message: "“1.5” is not an integer." },
    { input: "0x10,2,3,4", message: "“0x10” is not an integer." },
    { input: "1,,2,3", message: "A value is missing between two commas." },
    { input: "2147483648,0,1,2", message: "2147483648 is outside the int32 range, −2147483648 to 2147483647." },
    { input: "0,1,2,-2147483649", message: "-2147483649 is outside the int32 range, −2147483648 to 2147483647." },
    { input: "", message: "Enter four integers, such as 0,1,2,3." },
  ];
  for (const { input, message } of refusals) {
    test(`"${input}" is refused: ${message}`, async ({ page }) => {
      await page.click("#next");
      await setCells(page, input);
      await expect(page.locator("#cells-message")).toHaveText(`${message} The cells are unchanged.`);
      await expect(page.locator("#cells-input")).toHaveAttribute("aria-invalid", "true");
      expect(await cellValues(page)).toBe("0,1,3,2");
      expect(await listingLines(page)).toEqual(["0,1,2,3,", "0,1,3,2,"]);
    });
  }
});

test.describe("consistency", { tag: "@consistency" }, () => {
  // A module whose step also exchanges the last two cells after the real one: no exchange and
  // reversal can explain its result, and the page must say so.
  test("a result that the phases shown do not give is reported", async ({ page }) => {
    await page.addInitScript(() => {
      const RealInstance = WebAssembly.Instance;
      WebAssembly.Instance = function FaultyInstance(module, imports) {
        const real = new RealInstance(module, imports).exports;
        const next_arrangement = () => {
          const more = real.next_arrangement();
          const cells = new Int32Array(real.memory.buffer, real.arrangement(), 4);
          [cells[2], cells[3]] = [cells[3], cells[2]];
          return more;
        };
        return { exports: { memory: real.memory, arrangement: real.arrangement, next_arrangement } };
      };
    });
    await page.reload();
    await expect(page.locator("body")).toHaveAttribute("data-ready", "true");
    await setCells(page, "0,3,2,1");
    await page.click("#next");
    await expect(page.locator("#step-error")).toHaveText(
      "The exchange and reversal shown give 1,0,2,3, but the step gave 1,0,3,2.");
    expect(await listingLines(page)).toEqual(["0,3,2,1,", "1,0,3,2,"]);
  });
});

test.describe("controls", { tag: "@controls" }, () => {
  test("Run all pauses, Next finishes a step being shown, and Reset goes back to the cells as set", async ({ page }) => {
    await takeThePagesClock(page);
    await page.locator("#speed").fill("20");
    await page.click("#run");
    await expect(page.locator("#run")).toHaveText("Pause");
    await page.clock.runFor(150);
    expect(await listingLines(page)).toEqual(["0,1,2,3,", "0,1,3,2,", "0,2,1,3,", "0,2,3,1,"]);
    await page.click("#run");
    await page.clock.runFor(1000);
    expect(await listingLines(page)).toHaveLength(4);
    await expect(page.locator("#run")).toHaveText("Run all");

    await page.click("#reset");
    await page.click("#step");
    await page.click("#next");
    expect(await listingLines(page)).toEqual(["0,1,2,3,", "0,1,3,2,"]);
    expect(await cellValues(page)).toBe("0,1,3,2");
    await page.click("#reset");
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
    expect(await cellValues(page)).toBe("0,1,2,3");
  });

  test("a run that reaches the last ordering stops, and Run all is shown again, not pressed", async ({ page }) => {
    await takeThePagesClock(page);
    await page.locator("#speed").fill("20");
    await page.click("#run");
    await page.clock.runFor(24 * 50);
    await expect(page.locator("#last-note")).toBeVisible();
    const listed = await listingLines(page);
    // The 24 orderings, the last of them 3,2,1,0, then the sentence.
    expect([listed.length, listed[23]]).toEqual([25, "3,2,1,0,"]);
    await expect(page.locator("#run")).toHaveText("Run all");
    await expect(page.locator("#run")).toHaveAttribute("aria-pressed", "false");
    await expect(page.locator("#run")).toBeDisabled();
    // No timer is left running: Reset, then more time, and the listing stays at its first line.
    await page.click("#reset");
    await page.clock.runFor(1000);
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
  });
});

test.describe("keyboard", { tag: "@keyboard" }, () => {
  test("Tab reaches every control, each with a visible focus", async ({ page }) => {
    const reached = new Map();
    for (let presses = 0; presses < 30; ++presses) {
      await page.keyboard.press("Tab");
      const [id, outline] = await page.evaluate(() => [document.activeElement.id || document.activeElement.name,
        getComputedStyle(document.activeElement).outlineStyle]);
      reached.set(id, outline);
    }
    for (const id of ["cells-input", "set-cells", "next", "step", "run", "reset", "speed", "code", "show-hex", "listing"]) {
      expect(reached.get(id), `${id} is reached and shows its focus`).toMatch(/^(solid|auto)$/);
    }
  });

  test("the whole listing is reached with the keyboard alone", async ({ page }) => {
    const expected = new TextDecoder("euc-kr").decode(programOutput());
    for (let presses = 0; presses < 10 && !(await page.locator("#next").evaluate((next) => next === document.activeElement)); ++presses) {
      await page.keyboard.press("Tab");
    }
    await expect(page.locator("#next")).toBeFocused();
    const outline = await page.locator("#next").evaluate((next) => getComputedStyle(next).outlineStyle);
    expect(outline).not.toBe("none");
    await page.keyboard.press("Enter");
    // Phases by key, then whole steps by key, to the end.
    await page.keyboard.press("s");
    await expect(page.locator("#phase")).toHaveAttribute("data-kind", "pivot-compare");
    for (let press = 0; press < 40 && !(await page.locator("#last-note").isVisible()); ++press) {
      await page.keyboard.press("n");
    }
    expect(`${await page.locator("#listing").textContent()}\n`).toBe(expected);
    await expect(page.locator("#reset")).toBeFocused();
    await page.keyboard.press("Enter");
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
    // Tab reaches the speed next; End sets its fastest.
    await page.keyboard.press("Tab");
    await expect(page.locator("#speed")).toBeFocused();
    await page.keyboard.press("End");
    await expect(page.locator("#speed-value")).toHaveText("50 orderings a second");
    await page.keyboard.press("r");
    await expect(page.locator("#last-note")).toBeVisible({ timeout: 300000 });
  });
});

test.describe("accessibility", { tag: "@accessibility" }, () => {
  for (const colorScheme of ["light", "dark"]) {
    test(`axe finds no violation, ${colorScheme}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme });
      const check = async () => expect((await new AxeBuilder({ page }).analyze()).violations).toEqual([]);
      await check();
      await page.click("#step");
      await page.click("#step");
      await page.click("#step");
      await check();
      await setCells(page, "1,x");
      await check();
      await page.locator("#show-hex").check();
      await runToEnd(page);
      await check();
    });
  }

  test("motion is left out where the reader asks for less", async ({ page }) => {
    const transition = () => page.locator("#cells .cell").first().evaluate((cell) => getComputedStyle(cell).transitionDuration);
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await transition()).toBe("0s");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    expect(await transition()).not.toBe("0s");
  });
});

test.describe("screenshots", { tag: "@screenshots" }, () => {
  for (const [width, height] of [[360, 740], [1280, 800]]) {
    test(`at ${width}x${height} the page fits its width`, async ({ page }) => {
      await page.setViewportSize({ width, height });
      await setCells(page, "0,3,2,1");
      for (let press = 0; press < 6; ++press) await page.click("#step");
      await expect(page.locator("#phase")).toHaveAttribute("data-kind", "exchange");
      expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
      await page.locator("#step").blur();
      await page.evaluate(() => window.scrollTo(0, 0));
      fs.mkdirSync(screenshotDir, { recursive: true });
      await page.screenshot({ path: path.join(screenshotDir, `page-${width}x${height}.png`) });
      await page.screenshot({ path: path.join(screenshotDir, `page-${width}x${height}-whole.png`), fullPage: true });
    });
  }
});
