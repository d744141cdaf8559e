// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The trace of the step as it runs. The page holds the step's module twice: as built, for the real
// call, and instrumented at build time from its own line table, which calls the probe below before
// each statement with the function's frame base. The probe reads the cells and the variables, where
// the module's DWARF put them in the frame, at that moment. Nothing here knows what the step does.
"use strict";

const traceData = JSON.parse(document.getElementById("page-data").textContent);
const TRACE_CELLS = 4;
const MOST_STATEMENTS = 100000; // a call that runs more has no end: the probe stops it

// The step's source as the page shows it, and the lines the line table has statements on.
const stepSource = {
  name: traceData.stepSourceName,
  lines: traceData.stepSource.replace(/\n$/, "").split("\n"),
  statementLines: [...new Set(traceData.trace.statements.map((statement) => statement.line))].sort((a, b) => a - b),
};

const traceModules = { real: null, traced: null, recording: null };

function moduleBytes(base64) {
  return Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
}

// Both modules, compiled on first use: small enough for the main thread.
function instances() {
  if (!traceModules.real) {
    traceModules.real = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes(traceData.module)), {});
    const probe = (frameBase, statement) => traceModules.recording(frameBase, statement);
    traceModules.traced = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes(traceData.tracedModule)),
      { trace: { statement: probe } });
  }
  return traceModules;
}

// Called before a call of the step, never from the probe: a function of the module called while
// the step runs would take the same stack as the step's leaf functions, which keep their frames
// below the stack pointer.
const cellsAddressOf = (instance) => instance.exports.arrangement();
const cellsAt = (instance, address) => new Int32Array(instance.exports.memory.buffer, address, TRACE_CELLS);

const inScope = (variable, address) => !variable.scope || variable.scope.some(([low, high]) => address >= low && address < high);

// How each integer kind is read off the module's memory (little-endian).
const INTEGER_READS = {
  int8: (memory, address) => memory.getInt8(address),
  uint8: (memory, address) => memory.getUint8(address),
  int16: (memory, address) => memory.getInt16(address, true),
  uint16: (memory, address) => memory.getUint16(address, true),
  int32: (memory, address) => memory.getInt32(address, true),
  uint32: (memory, address) => memory.getUint32(address, true),
};

// A variable's value in its frame. An integer is its value; a bool true or false; a pointer into the
// cells is the value of the cell it points to, with that cell's index as `cell`, and any other
// pointer its address. A variable of a type the page does not read has no value.
function readVariable(memory, cellsAddress, frameBase, variable) {
  const address = frameBase + variable.offset;
  if (variable.kind === "bool") return { value: memory.getUint8(address) !== 0 };
  if (INTEGER_READS[variable.kind]) return { value: INTEGER_READS[variable.kind](memory, address) };
  if (variable.kind !== "pointer") return { value: undefined };
  const pointer = memory.getUint32(address, true);
  const offset = pointer - cellsAddress;
  if (offset >= 0 && offset < TRACE_CELLS * 4 && offset % 4 === 0) {
    return { value: memory.getInt32(pointer, true), cell: offset / 4, address: pointer };
  }
  return { value: pointer, address: pointer };
}

// The variables in scope in every frame of the call, the outermost first, each in declaration
// order. A variable's value is `undefined` until it is set: a parameter always has one; any other
// variable once its frame has run a statement on its declaration's line or after it, and gone on
// to another statement (so at its own initialising statement it is still `undefined`).
function readVariables(frames, instance, cellsAddress) {
  const memory = new DataView(instance.exports.memory.buffer);
  const variables = [];
  for (const frame of frames) {
    const described = traceData.trace.functions[frame.function];
    for (const variable of described.variables) {
      if (!inScope(variable, frame.address)) continue;
      const set = variable.parameter || frame.passedLines.some((line) => line >= variable.declLine);
      const read = set ? readVariable(memory, cellsAddress, frame.base, variable) : { value: undefined };
      variables.push({ name: variable.name, function: described.name, kind: variable.kind, ...read });
    }
  }
  return variables;
}

// The last statement of each function by address: where it returns from, after its `return`.
const closingAddress = traceData.trace.functions.map((_, index) => Math.max(
  ...traceData.trace.statements.filter((statement) => statement.function === index).map((statement) => statement.address)));

// Runs one call of the step on CELLS (four int32) in the instrumented module, then the same call in
// the module as built, and returns
//   { returned, before, after, statements, agrees, real: { returned, after } }
// where `returned` and `after` are the instrumented call's, `agrees` says the real call gave the
// same, and each statement is
//   { line, column, function, depth, call, cells, variables: [{ name, value, function, kind, cell, address }] }
// as the statement is about to run (`depth` 0 in the called function, 1 in one it calls, ...;
// `call` counts the function calls of this call in the order they began, 0 for the step itself),
// followed by one last entry, `returning: true|false`, at the statement the call returned through
// (the last before its closing one), with the cells as the call left them. A call that runs more
// than MOST_STATEMENTS statements is stopped, and traceCall throws.
function traceCall(cells) {
  const { real, traced } = instances();
  const before = Array.from(cells, Number);
  const cellsAddress = cellsAddressOf(traced);
  cellsAt(traced, cellsAddress).set(before);
  const statements = [];
  const frames = [];
  let calls = 0;
  let outermost = null;
  traceModules.recording = (frameBase, number) => {
    if (statements.length >= MOST_STATEMENTS) throw new Error(`the step ran ${MOST_STATEMENTS} statements in one call`);
    // The stack grows down: a frame below this one has returned. A call of a function is reported
    // where its prologue ends, as -(its index + 1), and takes a frame of its own.
    const called = number < 0 ? -number - 1 : traceData.trace.statements[number - 1].function;
    const finished = (frame) => frame.base < frameBase
      || (frame.base === frameBase && (number < 0 ? frame.function === called : frame.function !== called));
    while (frames.length && finished(frames.at(-1))) frames.pop();
    if (number < 0 || !frames.length) frames.push({ function: called, base: frameBase, passedLines: [], call: calls++ });
    if (number < 0) return;
    const statement = traceData.trace.statements[number - 1];
    const at = frames.length - 1;
    const frame = frames[at];
    if (frame.current !== undefined) frame.passedLines.push(frame.current);
    frame.current = statement.line;
    frame.address = statement.address;
    const entry = {
      line: statement.line,
      column: statement.column,
      function: traceData.trace.functions[statement.function].name,
      depth: at,
      call: frame.call,
      cells: Array.from(cellsAt(traced, cellsAddress)),
      variables: readVariables(frames, traced, cellsAddress),
    };
    statements.push(entry);
    if (at === 0 && statement.address !== closingAddress[statement.function]) outermost = entry;
  };
  let returned;
  try {
    returned = traced.exports.next_arrangement() !== 0;
  } catch (error) {
    // A call stopped midway leaves the module's stack pointer where the call had moved it.
    traceModules.real = null;
    throw error;
  } finally {
    traceModules.recording = null;
  }
  const after = Array.from(cellsAt(traced, cellsAddress));
  const last = outermost || statements[statements.length - 1];
  if (last) statements.push({ ...last, depth: 0, cells: after, returning: returned });
  const realCells = cellsAt(real, cellsAddressOf(real));
  realCells.set(before);
  const realReturned = real.exports.next_arrangement() !== 0;
  const realAfter = Array.from(realCells);
  const agrees = realReturned === returned && realAfter.every((value, i) => value === after[i]);
  return { returned, before, after, statements, agrees, real: { returned: realReturned, after: realAfter } };
}

window.permlistTrace = { traceCall, stepSource };
