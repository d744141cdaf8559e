// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The learner's page in a real browser, opened from file:// with every network request refused.
// Its listing is checked against the native program's own output, which ctest names, and each
// trace's orderings against every distinct ordering of its values, listed here in order.
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { test, expect } = require("@playwright/test");

const pagePath = process.env.PERMLIST_PAGE;
const programOutputPath = process.env.PERMLIST_PROGRAM_OUTPUT;
const screenshotDir = process.env.PERMLIST_SCREENSHOTS;
const pageUrl = pagePath && pathToFileURL(pagePath).href;
const CR_LF_BYTES = 273;
const SENTENCE = "키보루씨 알고리즘 공부좀 하세요";
const INT32_EXTREMES = "-2147483648,2147483647,2147483647,-1";
const SIZES = [[1280, 800], [1366, 768], [360, 740]];

// What the native program writes (kept by the web.program_output test, which ran it bounded in
// time and output): the listing the page must give, byte for byte.
function programOutput() {
  return fs.readFileSync(programOutputPath);
}

// Every distinct ordering of VALUES from START on, in lexicographic order: each arrangement of
// the multiset, made by choosing each position's value in turn, sorted and kept once.
function orderingsFrom(start) {
  const found = new Set();
  const arrange = (left, made) => {
    if (!left.length) found.add(made.join(","));
    left.forEach((value, i) => arrange(left.filter((_, j) => j !== i), [...made, value]));
  };
  arrange(start, []);
  const compare = (a, b) => {
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return a[i] - b[i];
    return 0;
  };
  const all = [...found].map((text) => text.split(",").map(Number)).sort(compare);
  return all.filter((ordering) => compare(ordering, start) >= 0).map((ordering) => ordering.join(","));
}

// Opens the page offline, refusing every request, and keeps every console error or warning, page
// error and request that leaves the file.
async function openPage(page, context, fragment = "") {
  const problems = [];
  page.on("console", (message) => {
    if (["error", "warning"].includes(message.type())) problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("data:")) problems.push(`request: ${request.url()}`);
  });
  // The page's own file is read; anything else it asks for would be the network, and is refused.
  await context.route("**/*", (route) => (route.request().url().split("#")[0] === pageUrl ? route.continue() : route.abort()));
  await context.setOffline(true);
  await context.addInitScript(installReader);
  await page.goto(pageUrl + fragment);
  return problems;
}
const ready = (page) => expect(page.locator("body")).toHaveAttribute("data-ready", "true");

async function setCells(page, text) {
  await page.fill("#cells-input", text);
  await page.click("#set-cells");
}

const cellValues = (page) => page.locator("#cells").getAttribute("data-values");
const listingLines = async (page) => (await page.locator("#listing").textContent()).replace(/\n$/, "").split("\n");
const positionCount = async (page) => Number(await page.locator("#position").getAttribute("max")) + 1;

// All that a position shows, read at once: put in every page the tests open, so that a walk of a
// whole trace can read each position without a round trip.
function installReader() {
  window.readState = () => {
    const text = (id) => document.getElementById(id).textContent;
    const current = document.querySelectorAll("#code .code-line.current");
    return {
      cells: document.getElementById("cells").dataset.values,
      roles: [...document.querySelectorAll("#cells .cell-role")].map((role) => role.textContent),
      kind: document.getElementById("phase").dataset.kind,
      title: text("phase-title"),
      text: text("phase-text"),
      why: text("phase-why"),
      at: document.getElementById("position").value,
      position: text("position-line"),
      current: current.length,
      line: current.length ? current[0].textContent : null,
      lineNumber: current.length ? current[0].dataset.line : null,
      previous: [...document.querySelectorAll("#code .code-line.previous")].map((line) => line.dataset.line),
      note: (document.querySelector("#code .code-note") || { textContent: null }).textContent,
      said: text("announcement"),
      frame: text("frame"),
      indices: [...document.querySelectorAll("#cells .cell-vars")].map((names) => names.textContent),
      listing: text("listing"),
      error: document.getElementById("step-error").hidden ? null : text("step-error"),
      address: location.hash,
    };
  };
}
const snapshot = (page) => page.evaluate(() => window.readState());

// What axe finds wrong in the page as it stands. Loaded here, by the few tests that run it, not by
// every group's runner and worker.
async function axeViolations(page) {
  const AxeBuilder = require("@axe-core/playwright").default;
  return (await new AxeBuilder({ page }).analyze()).violations;
}

// Position by position with Step, from the first to the last, clicked in the page itself.
async function walkForward(page) {
  const seen = await page.evaluate(() => {
    const step = document.getElementById("step");
    const states = [window.readState()];
    while (!step.disabled && states.length < 1000) {
      step.click();
      states.push(window.readState());
    }
    return states;
  });
  await expect(page.locator("#step")).toBeDisabled();
  return seen;
}

// The page's clock becomes the test's, stopped: a run advances only as far as the test lets time
// pass, so a busy machine can neither hurry nor slow it.
async function takeThePagesClock(page) {
  await page.clock.install({ time: 0 });
  await page.reload();
  await ready(page);
  // A minute ahead of the page's time, however long loading the page and this call take.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 60000);
}

async function runToEnd(page) {
  await page.locator("#speed").fill("50");
  await page.click("#run");
  await expect(page.locator("#last-note")).toBeVisible();
}

// The bytes the hex view shows, with the line end chosen.
async function hexBytes(page, lineEnd) {
  await page.locator("#show-hex").check();
  await page.locator(`input[name="line-end"][value="${lineEnd}"]`).check();
  const dump = await page.locator("#hex").textContent();
  const bytes = dump.split("\n").flatMap((row) => row.split(/\s+/).slice(1)).map((pair) => parseInt(pair, 16));
  return Buffer.from(bytes);
}

// WCAG's contrast ratio of two CSS colours, rgb() or rgba() over white.
function contrast(first, second) {
  const luminance = (color) => {
    const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map(Number).map((channel) => {
      const c = channel / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

let problems;
test.beforeEach(async ({ page, context, javaScriptEnabled }) => {
  problems = await openPage(page, context);
  if (javaScriptEnabled) await ready(page);
});
test.afterEach(async () => {
  expect(problems, "no console error or warning, page error or request").toEqual([]);
});

test.describe("offline", { tag: "@offline" }, () => {
  test("the page runs to the last ordering and lists what the program writes", async ({ page }) => {
    const expected = programOutput();
    await runToEnd(page);
    // The text as the program writes it, to its final line end.
    expect(await page.locator("#listing").textContent()).toBe(new TextDecoder("euc-kr").decode(expected));
    await expect(page.locator("#listing [lang=ko]")).toHaveText(SENTENCE);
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
  // The first call from 0,3,2,1, statement by statement as the module ran it: the line to run next,
  // and the one short line said of the statement just run.
  const FIRST_CALL = [
    ["if (element_count < 2) {", "The start: 0,3,2,1"],
    ["std::int32_t pivot = element_count - 2;", "element_count < 2: false"],
    ["while (arrangement[pivot] >= arrangement[pivot + 1]) {", "pivot = 2"],
    ["if (pivot == 0) {", "arrangement[2] >= arrangement[3]: 2 ≥ 1, true"],
    ["--pivot;", "pivot == 0: 2 = 0, false"],
    ["while (arrangement[pivot] >= arrangement[pivot + 1]) {", "pivot = 1"],
    ["if (pivot == 0) {", "arrangement[1] >= arrangement[2]: 3 ≥ 2, true"],
    ["--pivot;", "pivot == 0: 1 = 0, false"],
    ["while (arrangement[pivot] >= arrangement[pivot + 1]) {", "pivot = 0"],
    ["std::int32_t successor = element_count - 1;", "arrangement[0] >= arrangement[1]: 0 ≥ 3, false"],
    ["while (arrangement[pivot] >= arrangement[successor]) {", "successor = 3"],
    ["exchange_elements(&arrangement[pivot], &arrangement[successor]);", "arrangement[0] >= arrangement[3]: 0 ≥ 1, false"],
    ["const std::int32_t held = *first;", "Calls exchange_elements"],
    ["*first = *second;", "held = 0"],
    ["*second = held;", "a[0] = 1"],
    ["}", "a[3] = 0"],
    ["for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {", "exchange_elements returns"],
    ["for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {", "low = 1, high = 3"],
    ["exchange_elements(&arrangement[low], &arrangement[high]);", "low < high: 1 < 3, true"],
    ["const std::int32_t held = *first;", "Calls exchange_elements"],
    ["*first = *second;", "held = 3"],
    ["*second = held;", "a[1] = 0"],
    ["}", "a[3] = 3"],
    ["for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {", "exchange_elements returns"],
    ["for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {", "low = 2, high = 2"],
    ["return true;", "low < high: 2 < 2, false"],
    ["}", "return true"],
    [null, "Returns true: 1,0,2,3"],
    ["if (element_count < 2) {", "Called again on 1,0,2,3"],
  ];

  test("0,3,2,1 is walked statement by statement: every statement marked, each said in one line with Step k of N", async ({ page }) => {
    await setCells(page, "0,3,2,1");
    const seen = await page.evaluate((count) => {
      const states = [window.readState()];
      while (states.length < count) {
        document.getElementById("step").click();
        states.push(window.readState());
      }
      return states;
    }, FIRST_CALL.length);
    const total = await positionCount(page);
    expect(seen.map((shown) => [shown.line && shown.line.trim(), shown.said]))
      .toEqual(FIRST_CALL.map(([line, said], i) => [line, `${said}. Step ${i + 1} of ${total}.`]));
    // Each line the one just run marks is the line marked to run next one step before.
    expect(seen.slice(1).filter((shown, i) => seen[i].lineNumber && !shown.previous.includes(seen[i].lineNumber))).toEqual([]);
    expect(seen[9].text).toContain("The pivot is position 0, a[0] = 0");
    expect(seen[11].text).toContain("the successor is position 3");
    expect([seen[16].cells, seen[23].cells, seen[27].cells]).toEqual(["1,3,2,0", "1,0,2,3", "1,0,2,3"]);
    expect(seen[27].position).toBe(`Step 28 of ${total} · ordering 2 of 19`);
    expect(seen[0].position).toBe(`Step 1 of ${total} · ordering 1 of 19`);
    await expect(page.locator("#code [aria-current=step]")).toHaveCount(1);
    expect(await listingLines(page)).toEqual(["0,3,2,1,", "1,0,2,3,"]);
    await expect(page.locator("#step-error")).toBeHidden();
  });

  // The frame and the cells' indices at known states of the first call from 0,3,2,1.
  const FRAMES = [
    { at: 0, frame: "next_arrangementarrangement → a[0] = 0pivot = ?successor = ?", indices: ["", "", "", ""] },
    { at: 8, frame: "next_arrangementarrangement → a[0] = 0pivot = 0successor = ?", indices: ["pivot", "", "", ""] },
    { at: 13, frame: "next_arrangementarrangement → a[0] = 0pivot = 0successor = 3exchange_elementsfirst → a[0] = 0second → a[3] = 1held = 0",
      indices: ["pivot first", "", "", "successor second"] },
    { at: 17, frame: "next_arrangementarrangement → a[0] = 1pivot = 0successor = 3low = 1high = 3", indices: ["pivot", "low", "", "successor high"] },
    { at: 24, frame: "next_arrangementarrangement → a[0] = 1pivot = 0successor = 3low = 2high = 2", indices: ["pivot", "", "low high", "successor"] },
  ];
  for (const { at, frame, indices } of FRAMES) {
    test(`at step ${at + 1} from 0,3,2,1 the frame shows the variables, and the cells the ones that index them`, async ({ page }) => {
      await page.goto("about:blank");
      await page.goto(`${pageUrl}#cells=0,3,2,1&at=${at}`);
      await ready(page);
      const shown = await snapshot(page);
      expect([shown.frame, shown.indices]).toEqual([frame, indices]);
    });
  }

  // Why, at each kind of step: the reason it gives.
  const reasons = [
    { cells: "0,3,2,1", steps: 9, why: "only a larger value at position 0 makes the arrangement larger" },
    { cells: "0,3,2,1", steps: 9, why: "the next ordering must raise the pivot, and by as little as it can" },
    { cells: "0,3,2,1", steps: 11, why: "makes the arrangement larger by the least" },
    { cells: "0,3,2,1", steps: 16, why: "The tail still descends" },
    { cells: "0,3,2,1", steps: 25, why: "reverses it: ascending, its smallest order" },
    { cells: "3,2,1,0", steps: 10, why: "the largest ordering of its values, the last in lexicographic order" },
    { cells: "1,2,1,1", steps: 3, why: "Equal neighbours count as descending" },
    { cells: "1,2,1,1", steps: 11, why: "The test is >=, not >: a value equal to the pivot's" },
  ];
  for (const { cells, steps, why } of reasons) {
    test(`${cells}, ${steps} steps on, says why: ${why}`, async ({ page }) => {
      await setCells(page, cells);
      for (let press = 0; press < steps; ++press) await page.click("#step");
      await expect(page.locator("#phase-why")).toContainText(why);
    });
  }
});

// Each start's whole trace walked: from the first and the last ordering in the trace group, from
// the others in a group of their own, the two about as long.
const walkedStarts = { trace: ["0,1,2,3", "3,2,1,0"], "trace-other-starts": ["0,3,2,1", "1,1,2,2", INT32_EXTREMES] };
for (const [group, starts] of Object.entries(walkedStarts)) test.describe(group, { tag: `@${group}` }, () => {
  for (const start of starts) {
    test(`from ${start}, Back and the slider show every step as Step showed it`, async ({ page }) => {
      await setCells(page, start);
      const forward = await walkForward(page);
      const orderings = orderingsFrom(start.split(",").map(Number));
      expect(forward.at(-1).listing).toBe(`${orderings.map((ordering) => `${ordering},`).join("\n")}\n${SENTENCE}\n`);
      expect(forward.at(-1).kind).toBe("no-pivot");
      expect(forward.filter((shown) => shown.kind === "result").map((shown) => shown.cells)).toEqual(orderings.slice(1));
      // At every position, the listing so far, each line with its line end, as the program has
      // written it by then; no error; and one line marked to run next but where a call has returned. Compared in
      // one call: an expect at each of the longest trace's 491 positions took half a second.
      const written = (shown) => {
        const reached = Number(shown.position.match(/ · ordering (\d+) of/)[1]);
        const sentence = shown.kind === "no-pivot" ? `${SENTENCE}\n` : "";
        return orderings.slice(0, reached).map((ordering) => `${ordering},\n`).join("") + sentence;
      };
      expect(forward.map(({ listing, error, current }) => ({ listing, error, current })))
        .toEqual(forward.map((shown) => ({ listing: written(shown), error: null,
          current: ["result", "no-pivot"].includes(shown.kind) ? 0 : 1 })));
      // Back, pressed as a reader does, then to the first position within the page.
      for (let at = forward.length - 2; at >= Math.max(0, forward.length - 4); --at) {
        await page.click("#back");
        expect(await snapshot(page)).toEqual(forward[at]);
      }
      const backward = await page.evaluate(() => {
        const back = document.getElementById("back");
        const states = [];
        while (!back.disabled) {
          back.click();
          states.unshift(window.readState());
        }
        return states;
      });
      expect(backward).toEqual(forward.slice(0, Math.max(0, forward.length - 4)));
      await expect(page.locator("#back")).toBeDisabled();
      // The slider reaches every position, in any order: a few dragged as a reader does, all set in the page.
      for (const at of [forward.length - 1, 0, forward.length >> 1]) {
        await page.locator("#position").fill(String(at));
        expect(await snapshot(page)).toEqual(forward[at]);
      }
      const order = forward.map((_, at) => at).sort((a, b) => ((a * 7919) % forward.length) - ((b * 7919) % forward.length));
      const slid = await page.evaluate((positions) => positions.map((at) => {
        const slider = document.getElementById("position");
        slider.value = String(at);
        slider.dispatchEvent(new Event("input", { bubbles: true }));
        return window.readState();
      }), order);
      expect(slid).toEqual(order.map((at) => forward[at]));
      await page.click("#first");
      expect(await snapshot(page)).toEqual(forward[0]);
      await page.click("#last");
      expect(await snapshot(page)).toEqual(forward.at(-1));
    });
  }
});

test.describe("trace", { tag: "@trace" }, () => {
  // The outcome said is where the module went next; the values and the comparison are worked out
  // here from the cells the step compared, the statement before.
  test("each comparison's values and outcome are those of the cells it compares", async ({ page }) => {
    await setCells(page, "1,1,2,2");
    const forward = await walkForward(page);
    const said = forward.slice(1).map((shown, i) => [shown.said.match(
      /^arrangement\[(\d)\] >= arrangement\[(\d)\]: (\S+) ≥ (\S+), (true|false)\./), forward[i].cells.split(",").map(Number)])
      .filter(([compared]) => compared);
    // Comparisons that held and ones that failed, both.
    expect([...new Set(said.map(([compared]) => compared[5]))].sort()).toEqual(["false", "true"]);
    const wrong = said.filter(([compared, cells]) => {
      const [left, right] = [cells[Number(compared[1])], cells[Number(compared[2])]];
      return [Number(compared[3]), Number(compared[4]), compared[5]].join() !== [left, right, String(left >= right)].join();
    });
    expect(wrong.map(([compared]) => compared[0])).toEqual([]);
  });

  test("Next ordering goes from ordering to ordering, and from the last to the step that finds none", async ({ page }) => {
    await setCells(page, "3,1,2,0");
    await expect(page.locator("#next")).toHaveText("Next ordering");
    await page.click("#next");
    await expect(page.locator("#position-line")).toHaveText("Step 27 of 55 · ordering 2 of 3");
    await page.click("#next");
    await page.click("#next");
    await expect(page.locator("#phase")).toHaveAttribute("data-kind", "no-pivot");
    await expect(page.locator("#position-line")).toHaveText("Step 55 of 55 · ordering 3 of 3");
    await expect(page.locator("#next")).toBeDisabled();
    await expect(page.locator("#last-note")).toContainText("std::next_permutation");
  });
});

test.describe("address", { tag: "@address" }, () => {
  test("the address names the cells and the position, and restores them", async ({ page }) => {
    await setCells(page, "0,3,2,1");
    for (let press = 0; press < 5; ++press) await page.click("#step");
    const shown = await snapshot(page);
    expect(shown.address).toBe("#cells=0,3,2,1&at=5");
    await page.goto("about:blank");
    await page.goto(`${pageUrl}#cells=0,3,2,1&at=5`);
    await ready(page);
    expect(await snapshot(page)).toEqual(shown);
    await expect(page.locator("#cells-input")).toHaveValue("0,3,2,1");
  });

  test("the browser's Back and Forward move through the orderings reached", async ({ page }) => {
    await setCells(page, "0,1,2,3");
    await page.click("#next");
    const second = await snapshot(page);
    await page.click("#next");
    const third = await snapshot(page);
    await page.goBack();
    await expect(page.locator("#position")).toHaveValue(second.at);
    expect(await snapshot(page)).toEqual(second);
    await page.goForward();
    await expect(page.locator("#position")).toHaveValue(third.at);
    expect(await snapshot(page)).toEqual(third);
  });

  const refused = [
    { fragment: "#cells=1,2&at=0", message: "Four values are needed; that is 2. The address holds no state of this page" },
    { fragment: "#cells=0,1,x,3&at=2", message: "“x” is not an integer. The address holds no state of this page" },
    { fragment: "#cells=0,1,2,3&at=-1", message: "The address holds no state of this page" },
    { fragment: "#at=3", message: "Enter four integers, such as 0,1,2,3. The address holds no state of this page" },
    { fragment: "#cells=0,1,2,3&at=9999", message: "The address's position 9999 is not one of 0 to" },
  ];
  for (const { fragment, message } of refused) {
    test(`${fragment} is refused, and the page shows the start`, async ({ page }) => {
      await page.goto("about:blank");
      await page.goto(pageUrl + fragment);
      await ready(page);
      await expect(page.locator("#cells-message")).toContainText(message);
      await expect(page.locator("#cells-input")).toHaveAttribute("aria-invalid", "true");
      await expect(page.locator("#position")).toHaveValue("0");
      expect(await cellValues(page)).toBe("0,1,2,3");
    });
  }
});

// No word of English on the Korean page but inside code, keys, the program's source and what is
// marked as English.
function englishLeft(page) {
  return page.evaluate(() => {
    const left = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (element.closest("code, kbd, pre, script, style, noscript")) continue;
      if (element.closest("[lang]").lang !== "ko") continue;
      const words = node.textContent.match(/[A-Za-z]{2,}/g);
      if (words) left.push(`${element.id || element.tagName}: ${words.join(" ")}`);
    }
    for (const element of document.querySelectorAll("[aria-valuetext], [title], [aria-label]")) {
      for (const name of ["aria-valuetext", "title", "aria-label"]) {
        const words = (element.getAttribute(name) || "").match(/[A-Za-z]{2,}/g);
        if (words && element.closest("[lang]").lang === "ko") left.push(`${name}: ${words.join(" ")}`);
      }
    }
    if (/[A-Za-z]{2,}/.test(document.title.replace("permlist", ""))) left.push(`title: ${document.title}`);
    return left;
  });
}

test.describe("languages", { tag: "@languages" }, () => {
  test.describe("in Korean", () => {
    test.use({ locale: "ko-KR" });

    test("a Korean browser gets the page in Korean, with no English word left, in every kind of step", async ({ page }) => {
      await expect(page.locator("html")).toHaveAttribute("lang", "ko");
      await expect(page.locator("#step")).toHaveText("한 단계");
      expect(await englishLeft(page)).toEqual([]);
      // 3,1,2,0 meets every kind of statement: a reversal, one with nothing to reverse, and no pivot.
      await setCells(page, "3,1,2,0");
      const kinds = new Set();
      for (let press = 0; press < 100 && !(await page.locator("#step").isDisabled()); ++press) {
        await page.click("#step");
        kinds.add(await page.locator("#phase").getAttribute("data-kind"));
        expect(await englishLeft(page)).toEqual([]);
      }
      expect([...kinds].sort()).toEqual(["no-pivot", "result", "statement"]);
      await page.locator("#show-hex").check();
      await setCells(page, "1,,2");
      await expect(page.locator("#cells-message")).toHaveText("쉼표 두 개 사이에 값이 없습니다. 배열은 그대로입니다.");
      expect(await englishLeft(page)).toEqual([]);
      expect(await axeViolations(page)).toEqual([]);
    });

    test("the switch to English keeps the state shown, and marks the other language", async ({ page }) => {
      await setCells(page, "0,3,2,1");
      for (let press = 0; press < 9; ++press) await page.click("#step");
      await expect(page.locator("#language")).toHaveAttribute("lang", "en");
      await page.click("#language");
      await expect(page.locator("html")).toHaveAttribute("lang", "en");
      await expect(page.locator("#language")).toHaveAttribute("lang", "ko");
      await expect(page.locator("#phase-text")).toContainText("The pivot is position 0, a[0] = 0");
      expect([await cellValues(page), await page.locator("#position").inputValue()]).toEqual(["0,3,2,1", "9"]);
      expect(await page.evaluate(() => location.hash)).toBe("#cells=0,3,2,1&at=9&lang=en");
      expect(await axeViolations(page)).toEqual([]);
      await page.click("#language");
      await expect(page.locator("#phase-title")).toHaveText("피벗");
    });
  });

  test("an English browser gets English, the sentence marked as Korean", async ({ page }) => {
    await expect(page.locator("html")).toHaveAttribute("lang", "en");
    await page.click("#last");
    await expect(page.locator("#listing span[lang=ko]")).toHaveText(SENTENCE);
    await expect(page.locator("#code")).toHaveAttribute("lang", "en");
  });

  // With fonts-noto-cjk installed the sentence shows, and the note stays hidden; the note's wiring
  // is then tested with a canvas that draws every character alike, as a system without the font does.
  test("the note on a missing Korean font shows exactly where Hangul cannot be drawn", async ({ page }) => {
    const fonts = execFileSync("fc-list", [":lang=ko"], { encoding: "utf8" });
    await expect(page.locator("#font-note")).toBeVisible({ visible: fonts.trim() === "" });
    await page.addInitScript(() => {
      CanvasRenderingContext2D.prototype.getImageData = function sameBox(x, y, width, height) {
        return new ImageData(width, height);
      };
    });
    await page.reload();
    await ready(page);
    await expect(page.locator("#font-note")).toBeVisible();
    await expect(page.locator("#font-note")).toContainText("fonts-noto-cjk");
  });
});

// Each size in English, and in Korean where its longer lines are tightest.
const LAYOUTS = [...SIZES.map((size) => ["en-GB", ...size]), ["ko-KR", 1366, 768], ["ko-KR", 360, 740]];

test.describe("layout", { tag: "@layout" }, () => {
  for (const [locale, width, height] of LAYOUTS) {
    test.describe(locale, () => {
      test.use({ locale });
      test(`at ${width}x${height} in ${locale} the marked line, the cells and the explanation are in view for every step of 0,3,2,1`, async ({ page }) => {
        await page.setViewportSize({ width, height });
        await setCells(page, "0,3,2,1");
        await page.evaluate(() => window.scrollTo(0, 0));
        // Each step in turn, Step clicked in the page and the layout read at once, as it is drawn.
        const outside = await page.evaluate(() => {
          const step = document.getElementById("step");
          const found = [];
          for (let at = 1; !step.disabled; ++at) {
            step.click();
            const out = [];
            const inView = (name, element) => {
              const box = element.getBoundingClientRect();
              if (box.top < 0 || box.bottom > window.innerHeight || box.left < 0 || box.right > window.innerWidth) {
                out.push(`${name} at ${Math.round(box.top)}..${Math.round(box.bottom)}`);
              }
            };
            const code = document.getElementById("code").getBoundingClientRect();
            for (const id of ["cells", "phase"]) inView(id, document.getElementById(id));
            for (const selector of ["#code .code-line.current", "#code .code-note"]) {
              const element = document.querySelector(selector);
              if (!element) continue;
              inView(selector, element);
              const box = element.getBoundingClientRect();
              if (box.top < code.top || box.bottom > code.bottom + 1) out.push(`${selector} scrolled out of the code`);
            }
            if (window.scrollY !== 0) out.push(`page scrolled to ${window.scrollY}`);
            if (document.documentElement.scrollWidth > window.innerWidth) out.push("page wider than the screen");
            if (out.length) found.push(`position ${at}: ${out.join(", ")}`);
          }
          return found;
        });
        expect(outside).toEqual([]);
        await expect(page.locator("#phase")).toHaveAttribute("data-kind", "no-pivot");
      });
    });
  }

  test("the int32 extremes stand on one line in each of a phone's cells", async ({ page }) => {
    await page.setViewportSize({ width: 360, height: 740 });
    await setCells(page, INT32_EXTREMES);
    const lines = await page.locator("#cells .cell-value").evaluateAll((values) => values.map((value) => {
      const range = document.createRange();
      range.selectNodeContents(value);
      const box = range.getBoundingClientRect();
      const cell = value.parentElement.getBoundingClientRect();
      return [range.getClientRects().length, box.left >= cell.left && box.right <= cell.right];
    }));
    expect(lines).toEqual(Array(4).fill([1, true]));
  });
});

test.describe("edges", { tag: "@edges" }, () => {
  test("a last ordering gets no next one, and its cells stay as they are", async ({ page }) => {
    await setCells(page, "3,2,1,0");
    await page.click("#next");
    expect(await cellValues(page)).toBe("3,2,1,0");
    await expect(page.locator("#last-note")).toContainText("std::next_permutation");
    await expect(page.locator("#phase-text")).toContainText("3,2,1,0 descends throughout");
    await expect(page.locator("#next")).toBeDisabled();
  });

  const refusals = [
    { input: "1,2,3", message: "Four values are needed; that is 3." },
    { input: "1,2,3,4,5", message: "Four values are needed; that is 5." },
    { input: "1,2,x,4", message: "“x” is not an integer." },
    { input: "1.5,2,3,4", message: "“1.5” is not an integer." },
    { input: "0x10,2,3,4", message: "“0x10” is not an integer." },
    { input: "1,,2,3", message: "A value is missing between two commas." },
    { input: ",1,2,3", message: "The list begins with a comma: no value comes before it." },
    { input: "1,2,3,4,,", message: "The list ends with more than one comma." },
    { input: "2147483648,0,1,2", message: "2147483648 is outside the int32 range, -2147483648 to 2147483647." },
    { input: "0,1,2,-2147483649", message: "-2147483649 is outside the int32 range, -2147483648 to 2147483647." },
    { input: "", message: "Enter four integers, such as 0,1,2,3." },
    { input: `1,2,3,${"9".repeat(10000)}`, message: `${"9".repeat(40)}… is outside the int32 range, -2147483648 to 2147483647.` },
    { input: `${"x".repeat(10000)},1,2,3`, message: `“${"x".repeat(40)}…” is not an integer.` },
  ];
  for (const { input, message } of refusals) {
    test(`"${input.slice(0, 50)}" is refused: ${message.slice(0, 60)}`, async ({ page }) => {
      await page.click("#next");
      await setCells(page, input);
      await expect(page.locator("#cells-message")).toHaveText(`${message} The cells are unchanged.`);
      await expect(page.locator("#cells-input")).toHaveAttribute("aria-invalid", "true");
      expect(await cellValues(page)).toBe("0,1,3,2");
      expect(await listingLines(page)).toEqual(["0,1,2,3,", "0,1,3,2,"]);
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    });
  }

  test("the hint's minus is the one typed, and the typographic minus is taken as one", async ({ page }) => {
    const hint = await page.locator("#cells-hint").textContent();
    expect(hint).toContain("-2147483648");
    expect(hint).not.toContain("\u2212");
    await setCells(page, "\u22121,0,\u22122147483648,2");
    await expect(page.locator("#cells-message")).toHaveText("");
    expect(await cellValues(page)).toBe("-1,0,-2147483648,2");
  });

  test("the same refusal twice is said twice, and Reset clears it", async ({ page }) => {
    await page.evaluate(() => {
      window.said = [];
      new MutationObserver(() => {
        const text = document.getElementById("cells-message").textContent;
        if (text) window.said.push(text);
      }).observe(document.getElementById("cells-message"), { childList: true, characterData: true, subtree: true });
    });
    await setCells(page, "1,2");
    await expect(page.locator("#cells-message")).not.toBeEmpty();
    await page.click("#set-cells");
    await expect.poll(() => page.evaluate(() => window.said.length)).toBe(2);
    expect(await page.evaluate(() => window.said)).toEqual(Array(2).fill("Four values are needed; that is 2. The cells are unchanged."));
    await page.click("#reset");
    await expect(page.locator("#cells-input")).toHaveValue("0,1,2,3");
    await expect(page.locator("#cells-input")).not.toHaveAttribute("aria-invalid", /.*/);
    await expect(page.locator("#cells-message")).toHaveText("");
  });

  const listings = [
    { cells: "7,7,7,7", lines: ["7,7,7,7,"] },
    { cells: "2, 1, 0, 0,", lines: ["2,1,0,0,"] },
  ];
  for (const { cells, lines } of listings) {
    test(`${cells} lists each ordering that follows once, then stops`, async ({ page }) => {
      await setCells(page, cells);
      await expect(page.locator("#cells-message")).toHaveText("");
      await page.click("#last");
      expect(await listingLines(page)).toEqual([...lines, SENTENCE]);
      await expect(page.locator("#step-error")).toBeHidden();
    });
  }
});

// A module whose step does what the program's step does not, each as a fault the page must name.
const FAULTS = [
  { fault: "swap", name: "exchanges the last two cells after the real step", cells: "0,3,2,1",
    error: "The statements shown give 1,0,2,3, but the step gave 1,0,3,2.", lines: ["0,3,2,1,", "1,0,3,2,"] },
  { fault: "wrap", name: "wraps round to the first ordering, as std::next_permutation does", cells: "3,2,1,0",
    error: "The statements shown give 3,2,1,0, but the step gave 0,1,2,3.", lines: ["3,2,1,0,", "0,1,2,3,"] },
  { fault: "stop", name: "says the first ordering is the last", cells: "0,1,2,3",
    error: "The step said 0,1,2,3 was the last ordering, but it does not descend." },
];

test.describe("consistency", { tag: "@consistency" }, () => {
  for (const { fault, name, cells, error, lines } of FAULTS) {
    test(`a step that ${name} is reported`, async ({ page }) => {
      await page.addInitScript((which) => {
        const faults = {
          swap: (more, c) => {
            [c[2], c[3]] = [c[3], c[2]];
            return more;
          },
          wrap: (more, c) => {
            if (!more) c.set([...c].reverse());
            return 1;
          },
          stop: () => 0,
        };
        const RealInstance = WebAssembly.Instance;
        WebAssembly.Instance = function FaultyInstance(module, imports) {
          const real = new RealInstance(module, imports).exports;
          const cells = () => new Int32Array(real.memory.buffer, real.arrangement(), 4);
          const next_arrangement = () => faults[which](real.next_arrangement(), cells());
          return { exports: { memory: real.memory, arrangement: real.arrangement, next_arrangement } };
        };
      }, fault);
      await page.reload();
      await ready(page);
      await setCells(page, cells);
      await expect(page.locator("#step-error")).toBeHidden();
      await page.click("#last");
      await expect(page.locator("#step-error")).toHaveText(error);
      if (lines) expect(await listingLines(page)).toEqual(lines);
    });
  }
});

test.describe("controls", { tag: "@controls" }, () => {
  test("Run all becomes Pause, one control named for what it does, and stops where paused", async ({ page }) => {
    await takeThePagesClock(page);
    await page.locator("#speed").fill("20");
    await page.getByRole("button", { name: "Run all" }).click();
    await expect(page.getByRole("button", { name: "Pause" })).toBeVisible();
    await expect(page.locator("#run")).not.toHaveAttribute("aria-pressed", /.*/);
    await page.clock.runFor(150);
    expect(await listingLines(page)).toEqual(["0,1,2,3,", "0,1,3,2,", "0,2,1,3,", "0,2,3,1,"]);
    await page.getByRole("button", { name: "Pause" }).click();
    await page.clock.runFor(1000);
    expect(await listingLines(page)).toHaveLength(4);
    await expect(page.locator("#run")).toHaveText("Run all");
    await page.click("#back");
    await expect(page.locator("#phase-text")).toHaveText("The step runs return true.");
    await page.click("#reset");
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
    expect(await cellValues(page)).toBe("0,1,2,3");
  });

  test("a run says at most one short thing an ordering, and never each step", async ({ page }) => {
    await takeThePagesClock(page);
    await page.evaluate(() => {
      window.said = [];
      new MutationObserver(() => window.said.push(document.getElementById("announcement").textContent))
        .observe(document.getElementById("announcement"), { childList: true, characterData: true, subtree: true });
    });
    // The explanation is read on request; only the one short line is live.
    await expect(page.locator("#phase")).not.toHaveAttribute("aria-live", /.*/);
    await page.click("#run");
    // At 4 orderings a second, to the end, through each ordering on the way.
    for (let ordering = 1; ordering < 24; ++ordering) {
      await page.clock.runFor(250);
      await expect(page.locator("#position-line")).toHaveText(new RegExp(`^Step \\d+ of 491 · ordering ${ordering + 1} of 24$`));
    }
    await page.clock.runFor(250);
    await expect(page.locator("#last-note")).toBeVisible();
    const said = await page.evaluate(() => window.said);
    expect(said.length).toBeLessThanOrEqual(24);
    expect(said.length).toBeGreaterThan(1);
    for (const text of said) expect(text.split(/\s+/).length).toBeLessThanOrEqual(8);
    expect(said.at(-1)).toBe("Ran to the last ordering, 24 of 24.");
    await expect(page.locator("#run")).toHaveText("Run all");
    await expect(page.locator("#run")).toBeDisabled();
    await page.click("#reset");
    await page.clock.runFor(1000);
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
  });

  // Each way the reader moves, taken while Run all runs: the run pauses, and the page stays where the move took it.
  const moves = [
    { name: "Step", act: (page) => page.click("#step") },
    { name: "Back", act: (page) => page.click("#back") },
    { name: "First", act: (page) => page.click("#first") },
    { name: "Next ordering", act: (page) => page.click("#next") },
    { name: "the slider", act: (page) => page.locator("#position").fill("3") },
    { name: "→", act: (page) => page.keyboard.press("ArrowRight") },
    { name: "←", act: (page) => page.keyboard.press("ArrowLeft") },
  ];
  for (const { name, act } of moves) {
    test(`${name} during Run all pauses it where it moved`, async ({ page }) => {
      await takeThePagesClock(page);
      await page.locator("#speed").fill("10");
      await page.click("#run");
      await page.clock.runFor(350);
      await page.locator("#code").focus();
      await act(page);
      await expect(page.locator("#run")).toHaveText("Run all");
      await expect(page.locator("#announcement")).toHaveText(/^Paused at ordering \d+ of 24\. .* Step \d+ of 491\.$/);
      const at = await page.locator("#position").inputValue();
      await page.clock.runFor(2000);
      await expect(page.locator("#position")).toHaveValue(at);
    });
  }

  test("Step k of N counts every step of the trace; the start and each new ordering name no phase", async ({ page }) => {
    const start = await snapshot(page);
    expect([start.title, start.position]).toEqual(["The start", "Step 1 of 491 · ordering 1 of 24"]);
    expect(start.text).toContain("The cells hold the start, 0,1,2,3.");
    await page.click("#next");
    const result = await snapshot(page);
    expect([result.title, result.position]).toEqual(["The next ordering", "Step 15 of 491 · ordering 2 of 24"]);
    await page.click("#last");
    expect((await snapshot(page)).position).toBe("Step 491 of 491 · ordering 24 of 24");
    await expect(page.locator("#position")).toHaveAttribute("aria-valuetext", "Step 491 of 491 · ordering 24 of 24");
  });
});

test.describe("keyboard", { tag: "@keyboard" }, () => {
  test("→ and ← step forth and back outside a text field, whether or not the shortcuts are on", async ({ page }) => {
    await page.locator("#code").focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await expect(page.locator("#position")).toHaveValue("2");
    await page.keyboard.press("ArrowLeft");
    await expect(page.locator("#position")).toHaveValue("1");
    await page.locator("#shortcuts").uncheck();
    // The single-key shortcuts' hint goes with them; the arrows' stays.
    await expect(page.locator("#shortcut-keys")).toBeHidden();
    await expect(page.locator("[data-t=arrows]")).toBeVisible();
    await page.locator("#step").focus();
    await page.keyboard.press("ArrowRight");
    await expect(page.locator("#position")).toHaveValue("2");
    // In the text field the arrows move the caret, and the step stays.
    await page.locator("#cells-input").focus();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowRight");
    await expect(page.locator("#position")).toHaveValue("2");
    await page.click("#first");
    await page.locator("#code").focus();
    await page.keyboard.press("ArrowLeft");
    await expect(page.locator("#position")).toHaveValue("0");
  });

  test("Tab reaches every control, each with a visible focus", async ({ page }) => {
    await page.click("#step");
    const reached = new Map();
    for (let presses = 0; presses < 40; ++presses) {
      await page.keyboard.press("Tab");
      const [id, outline] = await page.evaluate(() => [document.activeElement.id || document.activeElement.name,
        getComputedStyle(document.activeElement).outlineStyle]);
      reached.set(id, outline);
    }
    for (const id of ["language", "first", "back", "step", "next", "last", "run", "reset", "position", "practice", "code",
      "cells-input", "set-cells", "speed", "shortcuts", "show-hex", "listing"]) {
      expect(reached.get(id), `${id} is reached and shows its focus`).toMatch(/^(solid|auto)$/);
    }
  });

  test("the shortcuts work with Shift and Caps Lock, and can be turned off", async ({ page }) => {
    await page.locator("#code").focus();
    await page.keyboard.press("s");
    await expect(page.locator("#position")).toHaveValue("1");
    await page.keyboard.press("Shift+S");
    await expect(page.locator("#position")).toHaveValue("2");
    // An upper-case S without Shift, as Caps Lock gives, and the same key in a Korean layout.
    await page.keyboard.press("S");
    await expect(page.locator("#position")).toHaveValue("3");
    await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "ㄴ", code: "KeyS", bubbles: true })));
    await expect(page.locator("#position")).toHaveValue("4");
    await page.keyboard.press("b");
    await expect(page.locator("#position")).toHaveValue("3");
    await page.keyboard.press("b");
    await expect(page.locator("#position")).toHaveValue("2");
    await page.keyboard.press("n");
    await expect(page.locator("#phase")).toHaveAttribute("data-kind", "result");
    await expect(page.locator("#step")).toHaveAttribute("aria-keyshortcuts", "ArrowRight s");
    await page.locator("#shortcuts").uncheck();
    await expect(page.locator("#step")).toHaveAttribute("aria-keyshortcuts", "ArrowRight");
    await expect(page.locator("#next")).not.toHaveAttribute("aria-keyshortcuts", /.*/);
    const at = await page.locator("#position").inputValue();
    await page.locator("#code").focus();
    for (const key of ["s", "n", "b", "r", "Escape"]) await page.keyboard.press(key);
    await expect(page.locator("#position")).toHaveValue(at);
    await expect(page.locator("#shortcut-keys")).toBeHidden();
  });

  test("the whole listing is reached with the keyboard alone", async ({ page }) => {
    const expected = new TextDecoder("euc-kr").decode(programOutput());
    await page.locator("#next").focus();
    for (let press = 0; press < 40 && !(await page.locator("#last-note").isVisible()); ++press) {
      await page.keyboard.press("Enter");
    }
    expect(await page.locator("#listing").textContent()).toBe(expected);
    await expect(page.locator("#back")).toBeFocused();
    await page.keyboard.press("Escape");
    expect(await listingLines(page)).toEqual(["0,1,2,3,"]);
  });
});

test.describe("accessibility", { tag: "@accessibility" }, () => {
  for (const colorScheme of ["light", "dark"]) {
    test(`axe finds no violation, and every mark stands out 3:1, ${colorScheme}`, async ({ page }) => {
      await page.emulateMedia({ colorScheme });
      const check = async () => expect(await axeViolations(page)).toEqual([]);
      await check();
      await setCells(page, "0,3,2,1");
      for (let press = 0; press < 5; ++press) await page.click("#step");
      await check();
      const marks = await page.evaluate(() => {
        const panel = getComputedStyle(document.querySelector(".step-panel")).backgroundColor;
        const cells = [...document.querySelectorAll("#cells .cell")].map((cell) => [cell.className, getComputedStyle(cell).borderTopColor]);
        const line = document.querySelector("#code .code-line.current");
        return { panel, cells, line: getComputedStyle(line).boxShadow.match(/rgba?\([^)]*\)/)[0],
          code: getComputedStyle(document.getElementById("code")).backgroundColor };
      });
      for (const [name, border] of marks.cells) {
        if (name !== "cell") expect(contrast(border, marks.panel), name).toBeGreaterThanOrEqual(3);
      }
      expect(contrast(marks.line, marks.code)).toBeGreaterThanOrEqual(3);
      await setCells(page, "1,x");
      await check();
      await page.locator("#show-hex").check();
      await runToEnd(page);
      await check();
    });
  }

  // A screen reader hears one short line a step, what happened and where; the why is read on request.
  for (const locale of ["en-GB", "ko-KR"]) {
    test.describe(locale, () => {
      test.use({ locale });
      test(`in ${locale} each step says one short line with its step k of N, never the why`, async ({ page }) => {
        await setCells(page, "1,1,2,2");
        const said = await page.evaluate(() => {
          const step = document.getElementById("step");
          const lines = [];
          while (!step.disabled) {
            step.click();
            lines.push([document.getElementById("announcement").textContent, document.getElementById("phase-why").textContent]);
          }
          return lines;
        });
        const stepOf = locale === "en-GB" ? (k, n) => `Step ${k} of ${n}.` : (k, n) => `${n}단계 중 ${k}단계.`;
        const n = said.length + 1;
        const far = said.map(([line, why], i) => ({ line, long: line.length > 70, where: line.endsWith(` ${stepOf(i + 2, n)}`),
          why: Boolean(why) && line.includes(why) }));
        expect(far.filter(({ long, where, why }) => long || !where || why)).toEqual([]);
        await expect(page.locator("#phase")).not.toHaveAttribute("aria-live", /.*/);
        await expect(page.locator("#why-box summary")).toHaveText(locale === "en-GB" ? "Why" : "왜 그런가요?");
      });
    });
  }

  test("the line ends chosen change the listing alone: the step is not said again", async ({ page }) => {
    await page.click("#step");
    await page.evaluate(() => {
      window.changes = 0;
      new MutationObserver(() => ++window.changes)
        .observe(document.getElementById("phase"), { childList: true, characterData: true, subtree: true });
    });
    expect(await hexBytes(page, "crlf")).toEqual(Buffer.from("0,1,2,3,\r\n"));
    expect(await hexBytes(page, "lf")).toEqual(Buffer.from("0,1,2,3,\n"));
    expect(await page.evaluate(() => window.changes)).toBe(0);
  });

  test("no element without a role of its own is named by aria-label or aria-labelledby", async ({ page }) => {
    await setCells(page, "0,3,2,1");
    await page.click("#step");
    await page.locator("#show-hex").check();
    const named = await page.locator("[aria-label], [aria-labelledby]").evaluateAll((elements) => elements
      .filter((element) => element.matches("pre, p, span, div:not([role]), li, code"))
      .map((element) => element.id || element.tagName));
    expect(named).toEqual([]);
  });

  test("motion is left out where the reader asks for less", async ({ page }) => {
    const transition = () => page.locator("#cells .cell").first().evaluate((cell) => getComputedStyle(cell).transitionDuration);
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await transition()).toBe("0s");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    expect(await transition()).not.toBe("0s");
  });
});

// What Practice shows: the question, the choices offered (each cell's button by its name), the
// feedback and the position of the trace shown.
const practiceState = (page) => page.evaluate(() => ({
  question: document.getElementById("quiz-question").textContent,
  cells: [...document.querySelectorAll("#cells button")].map((button) => button.getAttribute("aria-label")),
  choices: [...document.querySelectorAll("#quiz-choices button")].map((button) => button.textContent),
  feedback: document.getElementById("quiz-feedback").textContent,
  at: document.getElementById("position").value,
}));
// A choice by what it is: a cell's index, null for no pivot, or an ordering's text.
async function choose(page, choice) {
  if (choice === null) await page.locator("#quiz-choices button").first().click();
  else if (typeof choice === "number") await page.locator("#cells button").nth(choice).click();
  else await page.locator("#quiz-choices button", { hasText: choice }).click();
}

// Each wrong choice, told by the comparison the step makes; the position stays where it was.
const WRONG = [
  { cells: "0,3,2,1", before: [], choice: 1, why: "a[1] >= a[2]: 3 ≥ 2 is true, so the search moves on to the left: position 1 is not the pivot." },
  { cells: "0,3,2,1", before: [], choice: 3, why: "The search starts at position 2, element_count - 2: the last cell has no right neighbour to be smaller than." },
  { cells: "0,3,2,1", before: [], choice: null, why: "a[0] >= a[1]: 0 ≥ 3 is false, so the search stops at position 0: there is a pivot." },
  { cells: "0,1,3,2", before: [], choice: 0, why: "The search goes from the right and stops at the first cell smaller than its right neighbour: a[1] >= a[2], 1 ≥ 3, is false first, at position 1." },
  { cells: "3,2,1,0", before: [], choice: 0, why: "Every cell is at least its right neighbour, so a[pivot] >= a[pivot + 1] holds down to position 0: there is no pivot, and the step returns false." },
  { cells: "0,2,3,1", before: [1], choice: 0, why: "The successor is in the tail, after the pivot at position 1." },
  { cells: "0,2,3,1", before: [1], choice: 3, why: "a[1] >= a[3]: 2 ≥ 1 is true, so the search moves on to the left: a[3] is not larger than the pivot." },
  { cells: "0,3,2,1", before: [0], choice: 2, why: "The search goes from the right: a[0] >= a[3], 0 ≥ 1, is false first, at position 3. Being the first larger value from the right, it is the smallest larger value." },
  { cells: "0,3,2,1", before: [0, 3], choice: "1,3,2,0", why: "The tail from position 1 still descends after the exchange: the loop exchanges a[low] and a[high] while low < high, which reverses it to 1,0,2,3." },
  { cells: "0,3,2,1", before: [0, 3], choice: "0,1,2,3", why: "The exchange comes first, giving 1,3,2,0; then the tail is reversed: 1,0,2,3." },
];

test.describe("practice", { tag: "@practice" }, () => {
  for (const { cells, before, choice, why } of WRONG) {
    test(`from ${cells}, after ${JSON.stringify(before)}, ${JSON.stringify(choice)} is wrong: ${why.slice(0, 50)}`, async ({ page }) => {
      await setCells(page, cells);
      await page.click("#practice");
      for (const right of before) await choose(page, right);
      const asked = await practiceState(page);
      await choose(page, choice);
      const told = await practiceState(page);
      expect(told).toEqual({ ...asked, feedback: why });
    });
  }

  test("right choices move the trace on to what was predicted, and the ordering's end gives the score", async ({ page }) => {
    await setCells(page, "0,3,2,1");
    await page.click("#step");
    await page.click("#practice");
    await expect(page.locator("#practice")).toHaveAttribute("aria-pressed", "true");
    // Back to the call's start, before anything is shown; the walk waits on the answers.
    let shown = await practiceState(page);
    expect(shown).toEqual({ question: "Predict: in 0,3,2,1, which cell is the pivot? Choose a cell, or that there is none.",
      cells: ["position 0, value 0", "position 1, value 3", "position 2, value 2", "position 3, value 1"],
      choices: ["There is no pivot"], feedback: "", at: "0" });
    for (const id of ["first", "back", "step", "next", "last", "run", "position"]) await expect(page.locator(`#${id}`)).toBeDisabled();
    await choose(page, 2);
    await choose(page, 0);
    shown = await practiceState(page);
    expect([shown.feedback, shown.question, (await snapshot(page)).title]).toEqual(["Right: the pivot is a[0].",
      "Which cell is the successor of the pivot, a[0]?", "The pivot"]);
    await choose(page, 3);
    shown = await practiceState(page);
    expect([shown.feedback, shown.cells, shown.choices]).toEqual(["Right: the successor is a[3].", [],
      ["0,1,2,3", "1,0,2,3", "1,3,2,0"]]);
    expect(await cellValues(page)).toBe("1,3,2,0");
    await choose(page, "1,0,2,3");
    shown = await practiceState(page);
    expect(shown.feedback).toBe("Right: 1,0,2,3. Ordering 1: 2 of 3 right at the first try.");
    // The next call's question follows at once, from the ordering just made.
    expect(shown.question).toBe("Predict: in 1,0,2,3, which cell is the pivot? Choose a cell, or that there is none.");
    expect((await snapshot(page)).kind).toBe("result");
    await page.click("#practice");
    await expect(page.locator("#quiz")).toBeHidden();
    await expect(page.locator("#step")).toBeEnabled();
  });

  test("the last ordering has no pivot, and Practice says it ends there", async ({ page }) => {
    await setCells(page, "3,2,1,0");
    await page.click("#practice");
    await choose(page, null);
    const shown = await practiceState(page);
    expect(shown.feedback).toBe("Right: there is no pivot, this is the last ordering. Ordering 1: 1 of 1 right at the first try. "
      + "That was the last ordering. Reset or set other cells to practise again.");
    expect([shown.question, shown.cells, shown.choices]).toEqual(["", [], []]);
    expect((await snapshot(page)).kind).toBe("no-pivot");
  });

  test("Practice is answered with the keyboard alone, and axe finds nothing in a question", async ({ page }) => {
    await setCells(page, "0,1,2,3");
    await page.locator("#practice").focus();
    await page.keyboard.press("Enter");
    // Focus goes to the question's first choice; Tab moves on to the others.
    await expect(page.locator("#cells button").first()).toBeFocused();
    expect(await axeViolations(page)).toEqual([]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await expect(page.locator("#cells button").nth(2)).toBeFocused();
    await page.keyboard.press("Enter");
    await expect(page.locator("#quiz-feedback")).toHaveText("Right: the pivot is a[2].");
    await expect(page.locator("#cells button").first()).toBeFocused();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect(page.locator("#quiz-feedback")).toHaveText("Right: the successor is a[3]. Ordering 1: 2 of 2 right at the first try.");
    expect(await axeViolations(page)).toEqual([]);
  });

  test.describe("in Korean", () => {
    test.use({ locale: "ko-KR" });
    test("the cells are named by position and value, and right and wrong are told in Korean", async ({ page }) => {
      await setCells(page, "0,2,3,1");
      await page.click("#practice");
      let shown = await practiceState(page);
      expect([shown.question, shown.cells, shown.choices]).toEqual([
        "예측해 보세요. 배열 0,2,3,1에서 피벗은 몇 번 칸인가요? 칸을 고르거나, 피벗이 없다고 답하세요.",
        ["0번 칸, 값 0", "1번 칸, 값 2", "2번 칸, 값 3", "3번 칸, 값 1"], ["피벗이 없습니다"]]);
      await choose(page, 2);
      await expect(page.locator("#quiz-feedback")).toHaveText("a[2] >= a[3]: 3 ≥ 1, 참이므로 찾기는 왼쪽으로 계속됩니다. 2번 칸은 피벗이 아닙니다.");
      await choose(page, 1);
      await expect(page.locator("#quiz-feedback")).toHaveText("맞습니다. 피벗은 1번 칸입니다.");
      await choose(page, 3);
      await expect(page.locator("#quiz-feedback")).toHaveText("a[1] >= a[3]: 2 ≥ 1, 참이므로 찾기는 왼쪽으로 계속됩니다. 3번 칸의 값은 피벗보다 크지 않습니다.");
      await choose(page, 2);
      shown = await practiceState(page);
      expect([shown.feedback, shown.question, shown.choices]).toEqual(["맞습니다. 교환 대상은 2번 칸입니다.",
        "교환한 뒤의 배열은 0,3,2,1입니다. 뒷부분을 뒤집으면 배열은 어떻게 되나요?", ["0,2,1,3", "0,3,1,2", "0,3,2,1"]]);
      await choose(page, "0,3,2,1");
      await expect(page.locator("#quiz-feedback")).toHaveText("교환한 뒤에도 2번 칸부터의 뒷부분은 내림차순입니다. 반복문은 "
        + "low < high인 동안 a[low]와 a[high]를 맞바꾸므로 뒷부분이 뒤집힙니다. 결과는 0,3,1,2입니다.");
      await choose(page, "0,3,1,2");
      shown = await practiceState(page);
      expect([shown.feedback, shown.question]).toEqual(["맞습니다. 배열은 0,3,1,2입니다. 1번째 순열: 3문제 중 0문제를 한 번에 맞혔습니다.",
        "예측해 보세요. 배열 0,3,1,2에서 피벗은 몇 번 칸인가요? 칸을 고르거나, 피벗이 없다고 답하세요."]);
      expect(await englishLeft(page)).toEqual([]);
      expect(await axeViolations(page)).toEqual([]);
    });
  });
});

test.describe("start", { tag: "@start" }, () => {
  // Each group's Playwright starts no browser of its own: its pages are in the one web.browser started.
  test("the page runs in the one browser that every group shares", async ({ browser }) => {
    const endpoint = process.env.PERMLIST_BROWSER_ENDPOINT;
    test.skip(!endpoint, "run with no shared browser");
    const started = JSON.parse(fs.readFileSync(path.join(path.dirname(endpoint), "pids.json"), "utf8"));
    const session = await browser.newBrowserCDPSession();
    const { processInfo } = await session.send("SystemInfo.getProcessInfo");
    // The browser leads no group itself: Debian starts it from a script, whose group it is in.
    const groupOf = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[2]);
    expect(processInfo.filter((process) => process.type === "browser").map((process) => groupOf(process.id))).toEqual([started.browser]);
  });

  test("without WebAssembly the page says so once, and every control stays disabled", async ({ page }) => {
    await page.addInitScript(() => {
      delete window.WebAssembly;
    });
    await page.reload();
    await expect(page.locator("#start-error")).toHaveText(/runs no WebAssembly/);
    await expect(page.locator("body")).not.toHaveAttribute("data-ready", /.*/);
    const url = page.url();
    for (const id of ["first", "back", "step", "next", "last", "run", "reset", "practice", "set-cells", "cells-input"]) {
      await expect(page.locator(`#${id}`)).toBeDisabled();
    }
    await page.locator("#cells-form").evaluate((form) => form.requestSubmit());
    expect(page.url()).toBe(url);
  });

  test.describe("without JavaScript", () => {
    test.use({ javaScriptEnabled: false });
    test("the page says it needs it, in both languages, and its controls are disabled", async ({ page }) => {
      await expect(page.locator("body")).not.toHaveAttribute("data-ready", /.*/);
      await expect(page.locator("noscript p [lang=en]")).toContainText("turn it on to use the page");
      await expect(page.locator("noscript p [lang=ko]")).toContainText("자바스크립트");
      for (const id of ["step", "next", "set-cells"]) await expect(page.locator(`#${id}`)).toBeDisabled();
    });
  });
});

// A group for each language, the two at once.
test.describe("screenshots", () => {
  for (const locale of ["en-GB", "ko-KR"]) {
    test.describe(locale, { tag: `@screenshots-${locale.slice(0, 2)}` }, () => {
      test.use({ locale });
      for (const [width, height] of SIZES) {
        test(`at ${width}x${height} in ${locale} the page fits its width, and axe finds nothing`, async ({ page }) => {
          await page.setViewportSize({ width, height });
          await setCells(page, "0,3,2,1");
          for (let press = 0; press < 16; ++press) await page.click("#step");
          await expect(page.locator("#phase-title")).toHaveText(locale === "en-GB" ? "Exchange" : "교환");
          expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
          await page.locator("#step").blur();
          await page.evaluate(() => window.scrollTo(0, 0));
          fs.mkdirSync(screenshotDir, { recursive: true });
          const name = `page-${locale.slice(0, 2)}-${width}x${height}`;
          await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
          await page.screenshot({ path: path.join(screenshotDir, `${name}-whole.png`), fullPage: true });
          // At this size and in this language, the summary open and a practice question asked, axe finds nothing.
          await page.locator("#summary-box summary").click();
          await page.click("#practice");
          expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
          expect(await axeViolations(page)).toEqual([]);
        });
      }
    });
  }
});

// The trace is the step's own execution, statement by statement, as the module's line table names
// them. Changed copies of the step, each built into a page of its own with what llvm-dwarfdump
// reads off its line table, are in PERMLIST_STEP_VARIANTS (tests/web_step_variants.py).
test.describe("execution", { tag: "@execution" }, () => {
  const variants = process.env.PERMLIST_STEP_VARIANTS;
  const variantFile = (name, file) => path.join(variants, name, file);
  const traceFrom = (page, start) => page.evaluate((cells) => window.permlistTrace.traceCall(cells), start);
  // Every call from START until one returns false or one is refused, each as traced.
  const traceAll = (page, start) => page.evaluate((cells) => {
    const calls = [];
    for (let at = cells; calls.length <= 24; at = calls.at(-1).after) {
      calls.push(window.permlistTrace.traceCall(at));
      if (!calls.at(-1).returned) break;
    }
    return calls;
  }, start);
  async function openVariant(page, context, name, fragment = "") {
    const url = pathToFileURL(variantFile(name, "page.html")).href;
    await context.route((address) => address.href.split("#")[0] === url, (route) => route.continue());
    await page.goto(url + fragment);
    await page.waitForFunction(() => window.permlistTrace);
  }
  // The next ordering of the values, independently of the page: the start's successor among every
  // distinct ordering, listed in order, or none past the last.
  const nextOrdering = (start) => {
    const orderings = orderingsFrom(start);
    return orderings.length > 1 ? orderings[1].split(",").map(Number) : null;
  };
  const variableOf = (statement, name, inFunction = "next_arrangement") =>
    statement.variables.find((variable) => variable.name === name && variable.function === inFunction);

  const starts = [[0, 1, 2, 3], [0, 3, 2, 1], [3, 2, 1, 0], [1, 1, 2, 2], [2, 2, 1, 1], [7, 7, 7, 7], [3, 1, 2, 0],
    INT32_EXTREMES.split(",").map(Number), [2147483647, -2147483648, 0, -1]];
  test("each call's result is the real call's and the next ordering, from each start", async ({ page }) => {
    for (const start of starts) {
      const traced = await traceFrom(page, start);
      const expected = nextOrdering(start);
      expect(traced.before, `${start}`).toEqual(start);
      expect({ returned: traced.returned, after: traced.after }, `${start}`)
        .toEqual({ returned: expected !== null, after: expected || start });
      expect({ agrees: traced.agrees, ...traced.real }, `${start}`).toEqual({ agrees: true, returned: traced.returned, after: traced.after });
      const last = traced.statements.at(-1);
      expect([last.returning, last.depth, last.cells], `${start}`).toEqual([traced.returned, 0, traced.after]);
      // The cells a statement shows are the cells when it runs: the first sees the start, and
      // only an exchange's statements change them.
      expect(traced.statements[0].cells).toEqual(start);
    }
  });

  test("the whole trace from 0,1,2,3 gives the program's listing", async ({ page }) => {
    const calls = await traceAll(page, [0, 1, 2, 3]);
    const lines = programOutput().toString("latin1").split("\n").slice(0, 24);
    expect([[0, 1, 2, 3], ...calls.filter((call) => call.returned).map((call) => call.after)]
      .map((cells) => cells.map((value) => `${value},`).join(""))).toEqual(lines);
    expect(calls.map((call) => call.agrees).every(Boolean)).toBe(true);
  });

  test("the variables are the step's own at known states", async ({ page }) => {
    // From 0,3,2,1 the pivot is position 0 and the successor position 3: exchanged first, then
    // the tail's positions 1 and 3.
    const traced = await traceFrom(page, [0, 3, 2, 1]);
    const entries = traced.statements.filter((statement, i, all) => statement.depth === 1 && (i === 0 || all[i - 1].depth === 0));
    expect(entries.map((entry) => [variableOf(entry, "first", "exchange_elements").cell,
      variableOf(entry, "second", "exchange_elements").cell])).toEqual([[0, 3], [1, 3]]);
    expect(entries.map((entry) => [variableOf(entry, "pivot").value, variableOf(entry, "successor").value])).toEqual([[0, 3], [0, 3]]);
    expect([variableOf(entries[1], "low").value, variableOf(entries[1], "high").value]).toEqual([1, 3]);
    expect(entries[0].cells).toEqual([0, 3, 2, 1]);
    expect(entries[1].cells).toEqual([1, 3, 2, 0]);
    // Before its set-up a variable has no value; the pivot search counts down from position 2.
    const pivots = traced.statements.filter((statement) => statement.depth === 0).map((statement) => variableOf(statement, "pivot").value);
    expect(pivots[0]).toBeUndefined();
    expect([...new Set(pivots.filter((value) => value !== undefined))]).toEqual([2, 1, 0]);
    // From the last ordering the search reaches position 0 and the call returns false, unchanged.
    const last = await traceFrom(page, [3, 2, 1, 0]);
    expect(last.statements.filter((statement) => statement.depth > 0)).toEqual([]);
    expect([last.returned, variableOf(last.statements.at(-1), "pivot").value, last.after]).toEqual([false, 0, [3, 2, 1, 0]]);
  });

  test("every statement that runs is marked, each loop's last test too", async ({ page }) => {
    const { stepSource } = await page.evaluate(() => window.permlistTrace);
    const lineOf = (text) => stepSource.lines.findIndex((line) => line.trim() === text) + 1;
    const traced = await traceFrom(page, [0, 3, 2, 1]);
    // From 1,3,2,0 the successor search moves one place left.
    const lines = [...traced.statements, ...(await traceFrom(page, [1, 3, 2, 0])).statements].map((statement) => statement.line);
    for (const text of ["if (element_count < 2) {", "std::int32_t pivot = element_count - 2;", "if (pivot == 0) {", "--pivot;",
      "std::int32_t successor = element_count - 1;", "--successor;", "return true;"]) {
      expect(lines, text).toContain(lineOf(text));
    }
    // From 0,3,2,1 the reversal's line runs its set-up, its test (low 1, high 3: go on), its step,
    // and its test again (low 2, high 2: the last, which ends the loop).
    const reversal = lineOf("for (std::int32_t low = pivot + 1, high = element_count - 1; low < high; ++low, --high) {");
    const tests = traced.statements.filter((statement) => statement.line === reversal);
    expect(tests.map((statement) => [variableOf(statement, "low").value, variableOf(statement, "high").value]))
      .toEqual([[undefined, undefined], [1, 3], [1, 3], [2, 2]]);
  });

  test("a reformatted step builds and marks the lines its line table names", async ({ page, context }) => {
    await openVariant(page, context, "reformatted");
    const { stepSource } = await page.evaluate(() => window.permlistTrace);
    const rows = JSON.parse(fs.readFileSync(variantFile("reformatted", "line-table.json"), "utf8"));
    const statementLines = [...new Set(rows.filter((row) => row.statement && !row.entry).map((row) => row.line))].sort((a, b) => a - b);
    expect(stepSource.statementLines).toEqual(statementLines);
    expect(stepSource.lines.join("\n") + "\n").toBe(fs.readFileSync(variantFile("reformatted", "next_arrangement.cpp"), "utf8"));
    const lineOf = (text) => stepSource.lines.findIndex((line) => line.trim() === text) + 1;
    for (const start of [[0, 3, 2, 1], [1, 1, 2, 2], [3, 2, 1, 0]]) {
      const traced = await traceFrom(page, start);
      expect(traced.after, `${start}`).toEqual(nextOrdering(start) || start);
      expect(traced.agrees).toBe(true);
      for (const statement of traced.statements) {
        expect(rows.some((row) => row.line === statement.line && row.column === statement.column), `${statement.line}:${statement.column}`).toBe(true);
      }
    }
    const traced = await traceFrom(page, [0, 3, 2, 1]);
    const lines = traced.statements.map((statement) => statement.line);
    // The added statement and the renamed variable are shown as they are, with their values: the
    // pivot search went on twice, from position 2 to 0.
    expect(lines).toContain(lineOf("--pivot;"));
    expect(lines).toContain(lineOf("++looked_at;"));
    const exchange = traced.statements.find((statement) => statement.line === lineOf("exchange_elements(&arrangement[pivot], &arrangement[larger]);"));
    expect([variableOf(exchange, "pivot").value, variableOf(exchange, "larger").value, variableOf(exchange, "looked_at").value]).toEqual([0, 3, 2]);
    expect(variableOf(exchange, "looked_at").kind).toBe("uint16");
  });

  test("an exchange done and undone shows as two more exchanges", async ({ page, context }) => {
    // Each call of exchange_elements by its first statement; the undoing and the doing again are
    // on one line, with no statement of the step between them.
    const calls = (traced) => traced.statements.filter((statement, i, all) => statement.depth === 1
      && (i === 0 || all[i - 1].call !== statement.call));
    const plain = await traceFrom(page, [0, 3, 2, 1]);
    await openVariant(page, context, "exchange-undone");
    const undone = await traceFrom(page, [0, 3, 2, 1]);
    expect([undone.returned, undone.after, undone.agrees]).toEqual([plain.returned, plain.after, true]);
    expect(calls(undone).length).toBe(calls(plain).length + 2);
    // The cells each exchange starts from: the pivot's exchange, its undoing and its doing again;
    // each call's own variable is not set yet when it begins.
    expect(calls(undone).slice(0, 3).map((statement) => statement.cells)).toEqual([[0, 3, 2, 1], [1, 3, 2, 0], [0, 3, 2, 1]]);
    expect(calls(undone).map((statement) => variableOf(statement, "held", "exchange_elements").value).every((value) => value === undefined)).toBe(true);
    const [, second, third] = calls(undone).map((statement) => undone.statements.indexOf(statement));
    expect(undone.statements.slice(second, third).filter((statement) => statement.depth === 0)).toEqual([]);
  });

  test("a call that never ends is stopped, and the next call is traced whole", async ({ page, context }) => {
    // From the last ordering the step never searches for a successor, so the page itself starts.
    await openVariant(page, context, "successor-search-without-end", "#cells=3,2,1,0&at=0");
    const stopped = await page.evaluate(() => {
      try {
        return window.permlistTrace.traceCall([1, 3, 2, 0]).after;
      } catch (error) {
        return error.message;
      }
    });
    expect(stopped).toBe("the step ran 100000 statements in one call");
    const next = await traceFrom(page, [0, 1, 2, 3]);
    expect([next.returned, next.after, next.agrees]).toEqual([true, [0, 1, 3, 2], true]);
  });

  test("the page states its licence, in both languages", async ({ page }) => {
    await expect(page.locator("footer .licence > [lang=en]")).toContainText("MIT licence, © 2026 The permlist authors");
    await expect(page.locator("footer .licence > [lang=ko]")).toContainText("MIT 라이선스");
    await expect(page.locator("footer .licence")).toBeVisible();
  });

  for (const fault of ["pivot-search-strict", "successor-search-from-the-pivot", "tail-not-reversed"]) {
    test(`a step whose ${fault} builds, and its trace gives orderings not the listing's`, async ({ page, context }) => {
      await openVariant(page, context, fault);
      const wrong = [];
      for (const start of [[0, 1, 2, 3], [1, 1, 2, 2], INT32_EXTREMES.split(",").map(Number)]) {
        const given = (await traceAll(page, start)).filter((call) => call.returned).map((call) => call.after.join(","));
        if (JSON.stringify(given) !== JSON.stringify(orderingsFrom(start).slice(1))) wrong.push(start);
      }
      expect(wrong).not.toEqual([]);
    });
  }
});
