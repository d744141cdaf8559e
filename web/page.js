// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The learner's page. The step is the program's own, in the WebAssembly module; this script only
// calls it, and reads its phases off the cells before and after each call.
"use strict";

const data = JSON.parse(document.getElementById("page-data").textContent);
const INT32_MIN = -2147483648n;
const INT32_MAX = 2147483647n;
const LINE_ENDS = { lf: [0x0a], crlf: [0x0d, 0x0a] };
const sentenceBytes = Uint8Array.from(data.closingSentence);
const sentenceText = new TextDecoder("euc-kr", { fatal: true }).decode(sentenceBytes);

const byId = (id) => document.getElementById(id);
const view = {
  cells: byId("cells"), form: byId("cells-form"), input: byId("cells-input"), message: byId("cells-message"),
  next: byId("next"), step: byId("step"), run: byId("run"), reset: byId("reset"),
  speed: byId("speed"), speedValue: byId("speed-value"),
  phase: byId("phase"), phaseTitle: byId("phase-title"), phaseText: byId("phase-text"),
  error: byId("step-error"), lastNote: byId("last-note"), code: byId("code"),
  listing: byId("listing"), listingSummary: byId("listing-summary"), hex: byId("hex"),
  showHex: byId("show-hex"), lineEnds: byId("line-ends"),
};

let module = null;
const state = {
  start: [0, 1, 2, 3], // the cells as last set: where Reset goes back to
  lines: [], // the listing's orderings so far, each as the program writes it
  finished: false, // "last" once the step has said there is no next ordering, "failed" if it could not be read
  pending: null, // a step taken whose phases are still being shown
  timer: null,
};

// The module's four cells, read and written through its memory.
function cellsView() {
  return new Int32Array(module.exports.memory.buffer, module.exports.arrangement(), 4);
}
const readCells = () => Array.from(cellsView());
const writeCells = (values) => cellsView().set(values);
const orderingLine = (values) => values.map((value) => `${value},`).join("");
const valuesText = (values) => values.join(",");
const sameValues = (first, second) => first.length === second.length && first.every((value, i) => value === second[i]);

// Calls the real step once and reads what it did off the cells: the phases follow from the first
// position that changed (the pivot) and the rightmost place in its tail that held its new value (the
// successor). Shown exchange and reversal must give what the step gave.
function takeStep() {
  const before = readCells();
  let more;
  try {
    more = module.exports.next_arrangement() !== 0;
  } catch (error) {
    return { before, after: before, more: false, phases: [], error: `The step failed: ${error.message}` };
  }
  const after = readCells();
  const n = before.length;
  const phases = [];
  if (!more) {
    for (let left = n - 2; left >= 0; --left) {
      phases.push({ kind: "pivot-compare", left, cells: before, smaller: false });
    }
    phases.push({ kind: "no-pivot", cells: before });
    const error = sameValues(before, after) ? null
      : `The step said ${valuesText(before)} was the last ordering, yet changed the cells to ${valuesText(after)}.`;
    return { before, after, more, phases, error };
  }
  const pivot = before.findIndex((value, i) => value !== after[i]);
  if (pivot < 0 || pivot > n - 2) {
    return { before, after, more, phases, error: `The step said it rearranged ${valuesText(before)}, but no cell that can be a pivot changed.` };
  }
  let successor = -1;
  for (let i = n - 1; i > pivot; --i) {
    if (before[i] === after[pivot]) {
      successor = i;
      break;
    }
  }
  if (successor < 0) {
    return { before, after, more, phases, error: `The step put ${after[pivot]} at the pivot, position ${pivot}, but no cell after it held that value.` };
  }
  for (let left = n - 2; left > pivot; --left) {
    phases.push({ kind: "pivot-compare", left, cells: before, smaller: false });
  }
  phases.push({ kind: "pivot-compare", left: pivot, cells: before, smaller: true });
  phases.push({ kind: "pivot", pivot, cells: before });
  for (let candidate = n - 1; candidate > successor; --candidate) {
    phases.push({ kind: "successor-compare", pivot, candidate, cells: before, greater: false });
  }
  phases.push({ kind: "successor-compare", pivot, candidate: successor, cells: before, greater: true });
  const exchanged = before.slice();
  [exchanged[pivot], exchanged[successor]] = [exchanged[successor], exchanged[pivot]];
  phases.push({ kind: "exchange", pivot, successor, cells: exchanged });
  const reversed = exchanged.slice(0, pivot + 1).concat(exchanged.slice(pivot + 1).reverse());
  phases.push({ kind: "reversal", pivot, cells: reversed });
  return { before, after, more, phases, error: consistencyError(phases, reversed, after) };
}

// What the phases shown claim, checked against the values they were shown on and the step's result.
function consistencyError(phases, shown, after) {
  for (const phase of phases) {
    const cells = phase.cells;
    if (phase.kind === "pivot-compare" && (cells[phase.left] < cells[phase.left + 1]) !== phase.smaller) {
      return `The pivot search shown does not hold: compare positions ${phase.left} and ${phase.left + 1}.`;
    }
    if (phase.kind === "successor-compare" && (cells[phase.candidate] > cells[phase.pivot]) !== phase.greater) {
      return `The successor search shown does not hold: compare positions ${phase.pivot} and ${phase.candidate}.`;
    }
  }
  if (!sameValues(shown, after)) {
    return `The exchange and reversal shown give ${valuesText(shown)}, but the step gave ${valuesText(after)}.`;
  }
  return null;
}

// What each phase says, and the lines of the source that take it.
function describe(phase) {
  const c = phase.cells;
  switch (phase.kind) {
    case "pivot-compare":
      return {
        title: "Pivot search, from the right",
        text: `Is position ${phase.left} (${c[phase.left]}) smaller than position ${phase.left + 1} (${c[phase.left + 1]})? `
          + (phase.smaller ? "Yes." : phase.left === 0 ? "No, and there is no position further left." : "No: one place to the left."),
        lines: "pivot", compared: [phase.left, phase.left + 1],
      };
    case "pivot":
      return {
        title: "The pivot",
        text: `The pivot is position ${phase.pivot} (${c[phase.pivot]}): everything after it descends.`,
        lines: "pivot", pivot: phase.pivot, tailFrom: phase.pivot + 1,
      };
    case "no-pivot":
      return {
        title: "No pivot: the last ordering",
        text: `No cell is smaller than the one after it, so ${valuesText(c)} is the last ordering. The step returns false and leaves the cells as they are.`,
        lines: "lastOrdering",
      };
    case "successor-compare":
      return {
        title: "Successor search, from the right",
        text: `Is position ${phase.candidate} (${c[phase.candidate]}) greater than the pivot (${c[phase.pivot]})? `
          + (phase.greater ? `Yes: the successor is position ${phase.candidate}, the smallest value above the pivot in the tail.` : "No: one place to the left."),
        lines: "successor", pivot: phase.pivot, compared: [phase.candidate],
        successor: phase.greater ? phase.candidate : undefined, tailFrom: phase.pivot + 1,
      };
    case "exchange":
      return {
        title: "Exchange",
        text: `Exchange the pivot, position ${phase.pivot}, and the successor, position ${phase.successor}: ${valuesText(c)}`,
        lines: "exchange", pivot: phase.pivot, successor: phase.successor, tailFrom: phase.pivot + 1,
      };
    case "reversal":
      return {
        title: "Reversal of the tail",
        text: `Reverse the tail after position ${phase.pivot}, which descends, so that it ascends: ${valuesText(c)}`,
        lines: "reversal", tailFrom: phase.pivot + 1,
      };
    default:
      throw new Error(`no such phase: ${phase.kind}`);
  }
}

function renderCells(values, marks = {}) {
  const items = values.map((value, position) => {
    const item = document.createElement("li");
    item.className = "cell";
    const roles = [];
    if (marks.tailFrom !== undefined && position >= marks.tailFrom) item.classList.add("tail");
    if (marks.compared && marks.compared.includes(position)) {
      item.classList.add("compared");
      roles.push("compared");
    }
    if (position === marks.pivot) {
      item.classList.add("pivot");
      roles.push("pivot");
    }
    if (position === marks.successor) {
      item.classList.add("successor");
      roles.push("successor");
    }
    const index = document.createElement("span");
    index.className = "cell-index";
    const spoken = document.createElement("span");
    spoken.className = "visually-hidden";
    spoken.textContent = "position ";
    index.append(spoken, `[${position}]`);
    const shown = document.createElement("span");
    shown.className = "cell-value";
    shown.textContent = String(value);
    const role = document.createElement("span");
    role.className = "cell-role";
    role.textContent = roles.join(", ");
    item.append(index, shown, role);
    return item;
  });
  view.cells.replaceChildren(...items);
  view.cells.dataset.values = values.join(",");
}

function renderCode() {
  const lines = data.stepSource.replace(/\n$/, "").split("\n").map((text, i) => {
    const line = document.createElement("span");
    line.className = "code-line";
    line.dataset.line = String(i + 1);
    line.textContent = text;
    return line;
  });
  view.code.replaceChildren(...lines);
  byId("source-name").textContent = data.stepSourceName;
}

function highlight(phaseName) {
  const [first, last] = phaseName ? data.phaseLines[phaseName] : [0, -1];
  for (const line of view.code.children) {
    const number = Number(line.dataset.line);
    const current = number >= first && number <= last;
    line.classList.toggle("current", current);
    if (current) line.setAttribute("aria-current", "step");
    else line.removeAttribute("aria-current");
  }
  view.code.dataset.phase = phaseName || "";
  const firstLine = view.code.children[first - 1];
  if (firstLine) {
    const top = firstLine.offsetTop - view.code.offsetTop;
    if (top < view.code.scrollTop || top > view.code.scrollTop + view.code.clientHeight - 40) {
      view.code.scrollTop = Math.max(0, top - 20);
    }
  }
}

function showPhase(title, text, kind, lines) {
  view.phaseTitle.textContent = title;
  view.phaseText.textContent = text;
  view.phase.dataset.kind = kind;
  highlight(lines);
}

// The listing's bytes as the program writes them, with the given line end.
function listingBytes(lineEnd) {
  const end = LINE_ENDS[lineEnd];
  const bytes = [];
  for (const line of state.lines) {
    for (const character of line) bytes.push(character.charCodeAt(0));
    bytes.push(...end);
  }
  if (state.finished === "last") bytes.push(...sentenceBytes, ...end);
  return bytes;
}

function hexDump(bytes) {
  const rows = [];
  // Eight bytes a row fit a phone's width.
  for (let offset = 0; offset < bytes.length; offset += 8) {
    const row = bytes.slice(offset, offset + 8).map((byte) => byte.toString(16).padStart(2, "0")).join(" ");
    rows.push(`${offset.toString(16).padStart(4, "0")}  ${row}`);
  }
  return rows.join("\n");
}

function renderListing() {
  const text = state.lines.join("\n") + (state.finished === "last" ? `\n${sentenceText}` : "");
  view.listing.textContent = text;
  const lineEnd = document.querySelector('input[name="line-end"]:checked').value;
  const bytes = listingBytes(lineEnd);
  view.hex.textContent = hexDump(bytes);
  view.hex.dataset.bytes = String(bytes.length);
  const count = state.lines.length;
  view.listingSummary.textContent = `${count} ${count === 1 ? "ordering" : "orderings"}`
    + (state.finished === "last" ? ", then the closing sentence" : " so far")
    + `: ${bytes.length} bytes with ${lineEnd === "lf" ? "LF" : "CR LF"} line ends.`;
  view.listing.scrollTop = view.listing.scrollHeight;
  view.hex.scrollTop = view.hex.scrollHeight;
  if (state.lines.length === 1 && !performance.getEntriesByName("first-ordering").length) {
    performance.mark("first-ordering");
  }
}

function updateControls() {
  const done = state.finished;
  // Focus on a control about to be disabled would be lost; Reset is what is left to press.
  const hadFocus = [view.next, view.step, view.run].includes(document.activeElement);
  view.next.disabled = done;
  view.step.disabled = done;
  view.run.disabled = done;
  if (done && hadFocus) view.reset.focus();
  view.run.textContent = state.timer ? "Pause" : "Run all";
  view.run.setAttribute("aria-pressed", state.timer ? "true" : "false");
  view.lastNote.hidden = done !== "last";
}

function showError(message) {
  view.error.hidden = !message;
  view.error.textContent = message || "";
}

// Ends a step taken: the cells as the step left them, and its line (or the sentence) in the listing.
function finishStep(taken) {
  if (taken.error) {
    showError(taken.error);
    stopRun();
  }
  if (!taken.phases.length) {
    state.finished = "failed";
    stopRun();
  } else if (taken.more) {
    state.lines.push(orderingLine(taken.after));
  } else {
    state.finished = "last";
    stopRun();
  }
  state.pending = null;
  renderListing();
  updateControls();
}

function next() {
  if (state.finished) return;
  const taken = state.pending || takeStep();
  if (!taken.phases.length) {
    renderCells(taken.after);
    showPhase("The step failed", taken.error, "error", null);
    finishStep(taken);
    return;
  }
  const last = taken.phases[taken.phases.length - 1];
  const said = describe(last);
  if (taken.more) {
    const pivot = taken.phases.find((phase) => phase.kind === "pivot").pivot;
    const exchange = taken.phases.find((phase) => phase.kind === "exchange");
    renderCells(taken.after, { tailFrom: pivot + 1 });
    showPhase("Next", `${valuesText(taken.before)} → ${valuesText(taken.after)}: pivot at position ${pivot}, `
      + `successor at position ${exchange.successor}, exchanged to ${valuesText(exchange.cells)}, tail reversed.`,
      "next", "finished");
  } else {
    renderCells(taken.after);
    showPhase(said.title, said.text, last.kind, said.lines);
  }
  finishStep(taken);
}

function step() {
  if (state.finished) return;
  if (!state.pending) {
    const taken = takeStep();
    if (!taken.phases.length) {
      state.pending = taken;
      next();
      return;
    }
    state.pending = { ...taken, shown: -1 };
  }
  const taken = state.pending;
  taken.shown += 1;
  const phase = taken.phases[taken.shown];
  const said = describe(phase);
  renderCells(phase.cells, said);
  showPhase(said.title, said.text, phase.kind, said.lines);
  if (taken.shown === taken.phases.length - 1) finishStep(taken);
}

function stopRun() {
  if (state.timer) clearInterval(state.timer);
  state.timer = null;
}

function startRun() {
  stopRun();
  state.timer = setInterval(() => {
    next();
    if (state.finished) updateControls();
  }, 1000 / Number(view.speed.value));
}

function toggleRun() {
  if (state.finished) return;
  if (state.timer) stopRun();
  else startRun();
  updateControls();
}

// Back to the cells as last set: the first line of a fresh listing.
function reset() {
  stopRun();
  writeCells(state.start);
  state.lines = [orderingLine(state.start)];
  state.finished = false;
  state.pending = null;
  showError(null);
  renderCells(state.start);
  showPhase("Ready", "The cells hold the first line of the listing. Next or Step calls the step on them.", "ready", null);
  renderListing();
  updateControls();
}

// Four integers in int32 range, or the reason they are not.
function parseCells(text) {
  const fields = text.trim().replace(/,\s*$/, "").split(",").map((field) => field.trim());
  if (fields.length === 1 && fields[0] === "") return { error: "Enter four integers, such as 0,1,2,3." };
  for (const field of fields) {
    if (field === "") return { error: "A value is missing between two commas." };
    if (!/^[+-]?\d+$/.test(field)) return { error: `“${field}” is not an integer.` };
    const value = BigInt(field);
    if (value < INT32_MIN || value > INT32_MAX) {
      return { error: `${field} is outside the int32 range, −2147483648 to 2147483647.` };
    }
  }
  if (fields.length !== 4) return { error: `Four values are needed; that is ${fields.length}.` };
  return { values: fields.map(Number) };
}

function setCells(event) {
  event.preventDefault();
  const parsed = parseCells(view.input.value);
  if (parsed.error) {
    view.input.setAttribute("aria-invalid", "true");
    view.message.textContent = `${parsed.error} The cells are unchanged.`;
    return;
  }
  view.input.removeAttribute("aria-invalid");
  view.message.textContent = "";
  view.input.value = parsed.values.join(",");
  state.start = parsed.values;
  reset();
}

function onKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const target = event.target;
  if (target instanceof HTMLInputElement && target.type === "text") return;
  const actions = { n: next, s: step, r: toggleRun, Escape: reset };
  const action = actions[event.key];
  if (action) {
    event.preventDefault();
    action();
  }
}

function showSpeed() {
  const speed = Number(view.speed.value);
  view.speedValue.textContent = `${speed} ${speed === 1 ? "ordering" : "orderings"} a second`;
  if (state.timer) startRun();
}

function start() {
  const bytes = Uint8Array.from(atob(data.module), (character) => character.charCodeAt(0));
  // Compiled at once: a module this small is allowed on the main thread, and the first ordering waits on it.
  module = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  renderCode();
  view.form.addEventListener("submit", setCells);
  view.next.addEventListener("click", next);
  view.step.addEventListener("click", step);
  view.run.addEventListener("click", toggleRun);
  view.reset.addEventListener("click", reset);
  view.speed.addEventListener("input", showSpeed);
  view.showHex.addEventListener("change", () => {
    view.hex.hidden = !view.showHex.checked;
    view.listing.hidden = view.showHex.checked;
    view.lineEnds.disabled = !view.showHex.checked;
  });
  for (const radio of document.querySelectorAll('input[name="line-end"]')) radio.addEventListener("change", renderListing);
  document.addEventListener("keydown", onKey);
  reset();
  document.body.dataset.ready = "true";
}

try {
  start();
} catch (error) {
  showError(`The page could not start the step: ${error.message}`);
}
