// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// One chromium for all of the page's test groups, each of which connects to it: started once
// (web.browser), stopped once (web.browser_stop). It ends itself, with the browser, as soon as the
// ctest that started it has ended, whether or not the stop ran, and when the browser ends it says
// so: a group that then connects fails in seconds.
//   node browser_server.js start FOLDER   starts it, once its address is in FOLDER/endpoint
//   node browser_server.js stop FOLDER    stops it and its browser, in seconds whatever they do
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

// How long chromium may take to start, and the server and browser to end once asked to.
const START_SECONDS = 60;
const STOP_SECONDS = 10;
// How often the server looks whether the ctest that started it is still there.
const WATCH_MS = 500;

const files = (folder) => ({
  endpoint: path.join(folder, "endpoint"),
  pids: path.join(folder, "pids.json"),
  log: path.join(folder, "server.log"),
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

// Kills the process group that PID leads, if it is still there.
function killGroup(pid) {
  try {
    process.kill(-pid, "SIGKILL");
  } catch {
    // Gone already.
  }
}

function readPids(folder) {
  try {
    return JSON.parse(fs.readFileSync(files(folder).pids, "utf8"));
  } catch {
    return null;
  }
}

async function stop(folder) {
  const pids = readPids(folder);
  fs.rmSync(files(folder).endpoint, { force: true });
  if (!pids) return "no browser was running";
  try {
    process.kill(pids.server, "SIGTERM");
  } catch {
    // Gone already.
  }
  const deadline = Date.now() + STOP_SECONDS * 1000;
  while (Date.now() < deadline && (alive(pids.server) || alive(pids.browser))) await sleep(50);
  const stubborn = [pids.server, pids.browser].filter(alive);
  // Each leads a process group of its own: the server's node and the browser with its children.
  for (const pid of [pids.server, pids.browser]) killGroup(pid);
  fs.rmSync(files(folder).pids, { force: true });
  return stubborn.length ? `killed what had not ended within ${STOP_SECONDS} s` : "the browser stopped";
}

async function start(folder) {
  fs.mkdirSync(folder, { recursive: true });
  // One left by a ctest that was killed has ended itself; this makes sure.
  await stop(folder);
  const log = fs.openSync(files(folder).log, "w");
  // In a session of its own, so that stopping it ends all of it; it watches the ctest that runs
  // this start, which is this process's parent.
  const server = spawn(process.execPath, [__filename, "serve", folder, String(process.ppid)],
    { detached: true, stdio: ["ignore", log, log] });
  server.unref();
  let ended = null;
  server.on("exit", (code, signal) => { ended = signal || code; });
  const deadline = Date.now() + START_SECONDS * 1000;
  while (!fs.existsSync(files(folder).endpoint)) {
    if (ended !== null || Date.now() > deadline) {
      if (ended === null) killGroup(server.pid);
      const said = fs.readFileSync(files(folder).log, "utf8").trim().split("\n").slice(-5).join("\n");
      throw new Error(`chromium did not start within ${START_SECONDS} s${ended !== null ? ` (it ended: ${ended})` : ""}: ${said}`);
    }
    await sleep(50);
  }
  return `chromium is running for the page's tests at ${fs.readFileSync(files(folder).endpoint, "utf8")}`;
}

async function serve(folder, watched) {
  const { chromium } = require("@playwright/test");
  const { launchOptions } = require(path.join(__dirname, "playwright.config.js")).use;
  const server = await chromium.launchServer({
    ...launchOptions, headless: true, host: "127.0.0.1", handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false,
  });
  const browser = server.process().pid;
  let ending = false;
  const end = async (why, status) => {
    if (ending) return;
    ending = true;
    fs.rmSync(files(folder).endpoint, { force: true });
    console.log(`ending: ${why}`);
    await Promise.race([server.close(), sleep(STOP_SECONDS * 1000)]);
    killGroup(browser);
    process.exit(status);
  };
  server.on("close", () => end("the browser ended", 1));
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => end(`stopped by ${signal}`, 0));
  setInterval(() => {
    if (!alive(watched)) end(`the ctest that started it, process ${watched}, has ended`, 0);
  }, WATCH_MS);
  fs.writeFileSync(files(folder).pids, JSON.stringify({ server: process.pid, browser }));
  // Written whole, then renamed: a group never reads half an address.
  fs.writeFileSync(`${files(folder).endpoint}.new`, server.wsEndpoint(), { mode: 0o600 });
  fs.renameSync(`${files(folder).endpoint}.new`, files(folder).endpoint);
  console.log(`serving at ${server.wsEndpoint()}, browser process ${browser}, watching process ${watched}`);
}

const [command, folder, watched] = process.argv.slice(2);
const commands = { start: () => start(folder), stop: () => stop(folder), serve: () => serve(folder, Number(watched)) };
if (!commands[command] || !folder) {
  console.error("usage: node browser_server.js start|stop FOLDER");
  process.exit(2);
}
commands[command]().then(
  (said) => said && console.log(said),
  (error) => {
    console.error(error.message);
    process.exit(1);
  });
