// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// One chromium for all of the page's test groups, each of which connects to it: started once
// (web.browser), stopped once (web.browser_stop). It ends itself, with the browser, as soon as the
// ctest that started it has ended, whether or not the stop ran, and when the browser ends or hangs
// it ends it and says so: a group connected then, or connecting later, fails in seconds.
//   node browser_server.js start FOLDER [SECONDS]
//                                         starts it, once its address is in FOLDER/endpoint;
//                                         ended if it answers nothing for SECONDS (15)
//   node browser_server.js stop FOLDER    stops it and its browser, in seconds whatever they do
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

// How long chromium may take to start, and the server and browser to end once asked to.
const START_SECONDS = 60;
const STOP_SECONDS = 10;
// How often the server looks whether the ctest that started it is still there.
const WATCH_MS = 500;
// How often it asks the browser for its version, and how long an answer may take: as long as any
// one thing a page's test does, past which the browser has hung.
const ASK_MS = 1000;
const ANSWER_SECONDS = 15;

const files = (folder) => ({
  endpoint: path.join(folder, "endpoint"),
  pids: path.join(folder, "pids.json"),
  log: path.join(folder, "server.log"),
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The state of process PID (R, S, Z, ...), or null where there is none. A zombie has ended: it
// waits only for whoever adopted it to read its status, which may take a second here.
function stateOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  } catch {
    return null;
  }
}

function alive(pid) {
  const state = stateOf(pid);
  return state !== null && state[0] !== "Z";
}

// The processes of process group GROUP that have not ended.
function running(group) {
  return fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))
    .filter((pid) => Number(stateOf(pid)?.[2]) === group && alive(pid)).map(Number);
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
  // Each leads a process group of its own: the server's node, and the browser with its children.
  const groups = [pids.server, pids.browser];
  const left = () => groups.flatMap(running);
  const deadline = Date.now() + STOP_SECONDS * 1000;
  while (Date.now() < deadline && left().length) await sleep(50);
  const stubborn = left();
  for (const pid of groups) killGroup(pid);
  for (let tries = 0; tries < 20 && left().length; ++tries) await sleep(50);
  if (left().length) throw new Error(`processes ${left().join(", ")} of the browser outlived SIGKILL`);
  fs.rmSync(pids.socketFolder, { recursive: true, force: true });
  fs.rmSync(files(folder).pids, { force: true });
  return stubborn.length ? `killed ${stubborn.join(", ")}, which had not ended within ${STOP_SECONDS} s` : "the browser stopped";
}

async function start(folder, answerSeconds) {
  fs.mkdirSync(folder, { recursive: true });
  // One left by a ctest that was killed has ended itself; this makes sure.
  await stop(folder);
  const log = fs.openSync(files(folder).log, "w");
  // In a session of its own, so that stopping it ends all of it; it watches the ctest that runs
  // this start, which is this process's parent.
  const server = spawn(process.execPath, [__filename, "serve", folder, String(process.ppid), String(answerSeconds)],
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

async function serve(folder, watched, answerSeconds) {
  const { chromium } = require("@playwright/test");
  const { launchOptions } = require(path.join(__dirname, "playwright.config.js")).use;
  // Not on the loopback, where any user of the machine could drive it (its server tells its path to
  // whoever asks), but on a socket in a folder that only its own user may enter.
  const socketFolder = fs.mkdtempSync(path.join(os.tmpdir(), "permlist-browser-"));
  const socket = path.join(socketFolder, "socket");
  const server = await chromium.launchServer({
    ...launchOptions, headless: true, port: socket, handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false,
  });
  const endpoint = `ws+unix:${socket}:${server.wsEndpoint().slice(socket.length)}`;
  const browser = server.process().pid;
  let ending = false;
  const end = async (why, status) => {
    if (ending) return;
    ending = true;
    fs.rmSync(files(folder).endpoint, { force: true });
    console.log(`ending: ${why}`);
    // A browser of fresh settings that nothing reads again: killed, not closed, in no time at all.
    await Promise.race([server.kill(), sleep(STOP_SECONDS * 1000)]);
    killGroup(browser);
    fs.rmSync(socketFolder, { recursive: true, force: true });
    process.exit(status);
  };
  server.on("close", () => end("the browser ended", 1));
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => end(`stopped by ${signal}`, 0));
  setInterval(() => {
    if (!alive(watched)) end(`the ctest that started it, process ${watched}, has ended`, 0);
  }, WATCH_MS);
  // A browser that has hung is ended, and every group with it, not each group at its time-outs.
  const session = await (await chromium.connect(endpoint)).newBrowserCDPSession();
  const ask = async () => {
    const answered = await Promise.race([session.send("Browser.getVersion").then(() => true, () => false),
      sleep(answerSeconds * 1000).then(() => false)]);
    if (answered) setTimeout(ask, ASK_MS);
    else end(`the browser answered nothing for ${answerSeconds} s`, 1);
  };
  ask();
  fs.writeFileSync(files(folder).pids, JSON.stringify({ server: process.pid, browser, socketFolder }));
  // Written whole, then renamed: a group never reads half an address.
  fs.writeFileSync(`${files(folder).endpoint}.new`, endpoint, { mode: 0o600 });
  fs.renameSync(`${files(folder).endpoint}.new`, files(folder).endpoint);
  console.log(`serving at ${endpoint}, browser process ${browser}, watching process ${watched}`);
}

const [command, folder, ...rest] = process.argv.slice(2);
const commands = {
  start: () => start(folder, Number(rest[0] || ANSWER_SECONDS)),
  stop: () => stop(folder),
  serve: () => serve(folder, Number(rest[0]), Number(rest[1])),
};
if (!commands[command] || !folder) {
  console.error("usage: node browser_server.js start FOLDER [SECONDS] | stop FOLDER");
  process.exit(2);
}
commands[command]().then(
  (said) => said && console.log(said),
  (error) => {
    console.error(error.message);
    process.exit(1);
  });
