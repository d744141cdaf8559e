// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// One chromium for all of the page's test groups: started once (web.browser), stopped once
// (web.browser_stop). Each group's Playwright still launches its browser, but what it launches is
// browser_pipe.js, a pipe to this one, so that each group's own Playwright does its own work and
// this only passes the protocol's messages on. Each group gets a session of its own on the
// browser, as a debugger attached beside another does; its messages and events reach it alone,
// and the contexts it made go when it does. This ends itself, with the browser, as soon as the
// ctest that started it has ended, whether or not the stop ran; when the browser ends or hangs it
// ends it and says so, and a group on it, or starting later, fails in seconds.
//   node browser_server.js start FOLDER [SECONDS]
//                                         starts it, once its socket's path is in FOLDER/endpoint;
//                                         ended if it answers nothing for SECONDS (15)
//   node browser_server.js stop FOLDER    stops it and its browser, in seconds whatever they do
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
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

// The state of process PID (R, S, Z, ...), its parent, process group and session; null where
// there is none. A zombie has ended: it waits only for whoever adopted it to read its status.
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

function writeWhole(file, text) {
  // Written whole, then renamed: nobody reads half of it.
  fs.writeFileSync(`${file}.new`, text, { mode: 0o600 });
  fs.renameSync(`${file}.new`, file);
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
  const groups = [pids.server, pids.browser].filter(Boolean);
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
  const failed = (why) => {
    const said = fs.readFileSync(files(folder).log, "utf8").trim().split("\n").slice(-5).join("\n");
    return new Error(`${why}${ended !== null ? ` (it ended: ${ended})` : ""}: ${said}`);
  };
  const deadline = Date.now() + START_SECONDS * 1000;
  while (!fs.existsSync(files(folder).endpoint)) {
    if (ended !== null || Date.now() > deadline) {
      if (ended === null) killGroup(server.pid);
      throw failed(`the server did not start within ${START_SECONDS} s`);
    }
    await sleep(50);
  }
  // The browser itself starts for the first group to come, with the switches Playwright gives it:
  // this is that group, and it asks the browser what it is.
  const { chromium } = require("@playwright/test");
  const { launchOptions } = require(path.join(__dirname, "playwright.config.js")).use;
  try {
    const browser = await chromium.launch({ ...launchOptions, timeout: START_SECONDS * 1000 });
    const version = browser.version();
    await browser.close();
    return `chromium ${version} is running for the page's tests on ${fs.readFileSync(files(folder).endpoint, "utf8")}`;
  } catch (error) {
    await stop(folder);
    throw failed(`chromium did not start: ${error.message.split("\n")[0]}`);
  }
}

// A message of the browser's protocol, which ends in a NUL on both the browser's pipe and a group's socket.
function reader(onMessage) {
  // The pieces of a message not yet ended, joined once it ends: a screenshot comes in hundreds.
  let kept = [];
  return (bytes) => {
    let end = bytes.indexOf(0);
    if (end < 0) {
      kept.push(bytes);
      return;
    }
    onMessage(kept.length ? Buffer.concat([...kept, bytes.subarray(0, end)]) : bytes.subarray(0, end));
    let from = end + 1;
    for (; (end = bytes.indexOf(0, from)) >= 0; from = end + 1) onMessage(bytes.subarray(from, end));
    kept = from < bytes.length ? [bytes.subarray(from)] : [];
  };
}

const NUL = Buffer.from([0]);
const ANSWER = /^\{"id":(-?\d+)(?:,"method":"([^"]*)")?/;
const EVENT = /^\{"method":"([^"]*)"/;
const SESSION = /,"sessionId":"([0-9A-F]+)"\}$/;

// A message as the browser and Playwright write it: its id first, where it has one, and its session
// last, where it has one, and between them its BODY, which is passed on as it came: a screenshot
// is megabytes, and Playwright's script for a page hundreds of kilobytes, that need no reading here.
// What comes in another order is read whole, and written again in this one: so is a group's message
// that does not begin with its id (Playwright's Browser.close, which names its method first).
function framing(bytes, asked = false) {
  const tail = SESSION.exec(bytes.subarray(Math.max(0, bytes.length - 64)).toString("latin1"));
  const idFirst = !asked || ANSWER.test(bytes.subarray(0, 24).toString("latin1"));
  if (idFirst && (tail || !bytes.includes('"sessionId"'))) return parts(bytes, tail);
  const { id, sessionId, ...others } = JSON.parse(bytes.toString("utf8"));
  const inOrder = Buffer.from(JSON.stringify({ ...(id !== undefined ? { id } : {}), ...others, ...(sessionId ? { sessionId } : {}) }));
  return parts(inOrder, sessionId ? SESSION.exec(inOrder.toString("latin1")) : null);
}

function parts(bytes, tail) {
  const head = bytes.subarray(0, 100).toString("latin1");
  const answer = ANSWER.exec(head);
  const from = answer ? '{"id":'.length + answer[1].length : 1;
  return { id: answer ? Number(answer[1]) : undefined, method: answer ? answer[2] : EVENT.exec(head)?.[1],
    sessionId: tail?.[1], body: bytes.subarray(from, bytes.length - (tail ? tail[0].length : 1)) };
}

// Writes a message of ID, BODY and SESSION, as framing reads it, and the NUL that ends it.
function writeMessage(stream, id, body, sessionId) {
  stream.cork();
  stream.write(id !== undefined ? `{"id":${id}` : "{");
  stream.write(body);
  stream.write(sessionId ? `,"sessionId":"${sessionId}"}\0` : "}\0");
  stream.uncork();
}

// Playwright's switches but for the folder of settings, which each launch names anew.
const sameSwitches = (switches) => switches.filter((switch_) => !switch_.startsWith("--user-data-dir="));

function serve(folder, watched, answerSeconds) {
  // Not on the loopback, where any user of the machine could drive the browser, and which a system
  // with no network may not have, but on a socket in a folder that only its own user may enter.
  const socketFolder = fs.mkdtempSync(path.join(os.tmpdir(), "permlist-browser-"));
  const socketPath = path.join(socketFolder, "socket");
  const profile = path.join(socketFolder, "profile");
  const pids = { server: process.pid, browser: null, switches: null, socketFolder };
  let browser = null;
  let switches = null;
  let ending = false;

  // Each message the browser gets has an id of this server's, mapped back to the group's own.
  let nextId = 0;
  const waiting = new Map();
  // The group each session of the browser's belongs to, and each group's own session on the browser.
  const owners = new Map();
  const groups = new Set();
  // The browser's contexts, each the group's that made it; and the sessions this server attached,
  // one to each page and worker as it starts, and gave to the group whose context it is in.
  const contexts = new Map();
  const handedOver = new Set();

  const ask = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { own: { resolve, reject } });
    writeMessage(browser.stdio[3], id, `,${JSON.stringify({ method, params }).slice(1, -1)}`, sessionId);
  });
  // The group's own session on the browser is its root, which it names by no session at all.
  const toGroup = (group, id, body, sessionId) => {
    writeMessage(group.socket, id, body, sessionId === group.session ? undefined : sessionId);
  };
  const answerGroup = (group, id, answer, sessionId) => toGroup(group, id, `,${JSON.stringify(answer).slice(1, -1)}`, sessionId);

  const end = (why, status) => {
    if (ending) return;
    ending = true;
    fs.rmSync(files(folder).endpoint, { force: true });
    const { user, system } = process.cpuUsage();
    console.log(`ending: ${why}; it passed on ${nextId} messages in ${((user + system) / 1e6).toFixed(1)} s of processor time`);
    for (const group of groups) group.socket.destroy();
    if (browser) killGroup(browser.pid);
    fs.rmSync(socketFolder, { recursive: true, force: true });
    process.exit(status);
  };

  // Most of what the browser says is passed on as it came, but for its id and its session, which
  // the browser writes first and last: a screenshot is megabytes, which need no reading here.
  const fromBrowser = reader((bytes) => {
    const { id, method, sessionId, body } = framing(bytes);
    if (id !== undefined) {
      const asked = waiting.get(id);
      if (!asked) return;
      waiting.delete(id);
      if (asked.own || asked.reads) {
        const message = JSON.parse(bytes.toString("utf8"));
        if (asked.own) {
          if (message.error) asked.own.reject(new Error(message.error.message));
          else asked.own.resolve(message.result);
          return;
        }
        // A session a group attached to by hand is that group's, and so is a context it made.
        if (message.result?.sessionId) owners.set(message.result.sessionId, asked.group);
        if (message.result?.browserContextId) contexts.set(message.result.browserContextId, asked.group);
      }
      if (!asked.group.gone) toGroup(asked.group, asked.id, body, asked.session);
      return;
    }
    if (sessionId === undefined) {
      handOver(method, bytes, body);
      return;
    }
    const group = owners.get(sessionId);
    if (!group) return;
    // What a group's sessions attach to, the page's frames and workers, is the group's.
    if (method === "Target.attachedToTarget") owners.set(JSON.parse(bytes.toString("utf8")).params.sessionId, group);
    if (method === "Target.detachedFromTarget") owners.delete(JSON.parse(bytes.toString("utf8")).params.sessionId);
    if (!group.gone) toGroup(group, undefined, body, sessionId);
  });

  // Every group asks the browser to attach it to each page as the page starts, and to hold the
  // page until it lets it run. The browser did so for every group, which let go at once of what
  // was not its own, and all of that on the browser's one main thread: so this server asks it,
  // once, and gives the page's session to the group whose context the page is in.
  const handOver = (method, bytes, body) => {
    if (method === "Target.attachedToTarget") {
      const { sessionId, targetInfo } = JSON.parse(bytes.toString("utf8")).params;
      const group = contexts.get(targetInfo.browserContextId);
      if (targetInfo.type === "browser") return;
      if (!group || group.gone) {
        ask("Runtime.runIfWaitingForDebugger", {}, sessionId).catch(() => {});
        ask("Target.detachFromTarget", { sessionId }).catch(() => {});
        return;
      }
      owners.set(sessionId, group);
      handedOver.add(sessionId);
      toGroup(group, undefined, body, group.session);
    } else if (method === "Target.detachedFromTarget") {
      const { sessionId } = JSON.parse(bytes.toString("utf8")).params;
      const group = owners.get(sessionId);
      owners.delete(sessionId);
      if (handedOver.delete(sessionId) && group && !group.gone) toGroup(group, undefined, body, group.session);
    }
  };

  const startBrowser = (asked) => {
    switches = sameSwitches(asked);
    const executable = process.env.PERMLIST_CHROMIUM;
    const log = fs.openSync(files(folder).log, "a");
    browser = spawn(executable, [...switches, `--user-data-dir=${profile}`],
      { detached: true, stdio: ["ignore", log, log, "pipe", "pipe"] });
    pids.browser = browser.pid;
    pids.switches = switches;
    writeWhole(files(folder).pids, JSON.stringify(pids));
    browser.on("exit", (code, signal) => end(`the browser ended (${signal || code})`, 1));
    browser.stdio[4].on("data", fromBrowser);
    // A browser that has hung is ended, and every group with it, not each group at its time-outs.
    const askAgain = async () => {
      const answered = await Promise.race([ask("Browser.getVersion").then(() => true, () => false),
        sleep(answerSeconds * 1000).then(() => false)]);
      if (answered) setTimeout(askAgain, ASK_MS);
      else end(`the browser answered nothing for ${answerSeconds} s`, 1);
    };
    askAgain();
    ask("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: true, flatten: true })
      .catch((error) => end(`the browser would not attach to its pages: ${error.message}`, 1));
    console.log(`browser process ${browser.pid}: ${executable} ${switches.join(" ")}`);
  };

  const take = async (group, hello) => {
    const asked = JSON.parse(hello).switches;
    if (!browser) startBrowser(asked);
    const differ = JSON.stringify(sameSwitches(asked)) !== JSON.stringify(switches);
    if (differ) {
      group.socket.end(`${JSON.stringify({ refused: `the page's tests' chromium runs with ${switches.join(" ")}, `
        + `not with ${sameSwitches(asked).join(" ")}` })}\0`);
      return;
    }
    const { sessionId } = await ask("Target.attachToBrowserTarget");
    if (group.gone) {
      ask("Target.detachFromTarget", { sessionId }).catch(() => {});
      return;
    }
    group.session = sessionId;
    owners.set(sessionId, group);
    group.socket.write(`${JSON.stringify({ taken: sessionId })}\0`);
    for (const message of group.early) fromGroup(group, message);
    group.early = null;
  };

  // What a group left goes with it, whether it closed its part or just went: its contexts, with
  // their pages, and its session.
  const leave = (group) => {
    if (group.gone) return;
    group.gone = true;
    groups.delete(group);
    for (const [session, owner] of owners) if (owner === group) owners.delete(session);
    if (ending) return;
    for (const [context, owner] of contexts) {
      if (owner !== group) continue;
      contexts.delete(context);
      ask("Target.disposeBrowserContext", { browserContextId: context }).catch(() => {});
    }
    if (group.session) ask("Target.detachFromTarget", { sessionId: group.session }).catch(() => {});
  };

  const fromGroup = (group, bytes) => {
    if (group.gone) return;
    if (group.early) {
      group.early.push(bytes);
      return;
    }
    const { id, method, sessionId, body } = framing(bytes, true);
    // Closing the browser is closing this group's part of it: its own session, and with it the
    // contexts it made; the browser goes on for the others.
    if (method === "Browser.close") {
      answerGroup(group, id, { result: {} });
      leave(group);
      group.socket.end();
      return;
    }
    if (sessionId !== undefined && owners.get(sessionId) !== group) {
      answerGroup(group, id, { error: { code: -32001, message: "Session with given id not found." } }, sessionId);
      return;
    }
    if (sessionId === undefined && method === "Target.setAutoAttach") {
      answerGroup(group, id, { result: {} });
      return;
    }
    let on = sessionId ?? group.session;
    if (method === "Target.detachFromTarget" && sessionId === undefined) {
      const { params } = JSON.parse(bytes.toString("utf8"));
      if (handedOver.has(params.sessionId) && owners.get(params.sessionId) === group) on = undefined;
    }
    const ours = ++nextId;
    waiting.set(ours, { group, id, session: sessionId,
      reads: ["Target.attachToTarget", "Target.attachToBrowserTarget", "Target.createBrowserContext"].includes(method) });
    writeMessage(browser.stdio[3], ours, body, on);
  };

  const server = net.createServer((socket) => {
    const group = { socket, session: null, early: [], gone: false, hello: true };
    groups.add(group);
    socket.on("data", reader((text) => {
      if (group.hello) {
        group.hello = false;
        take(group, text.toString("utf8")).catch((error) => {
          console.log(`a group was not taken: ${error.message}`);
          socket.destroy();
        });
      } else {
        try {
          fromGroup(group, text);
        } catch (error) {
          console.log(`a group sent what is no message (${error.message}): it is turned away`);
          socket.destroy();
        }
      }
    }));
    socket.on("error", () => {});
    socket.on("close", () => leave(group));
  });
  server.listen(socketPath, () => {
    writeWhole(files(folder).pids, JSON.stringify(pids));
    writeWhole(files(folder).endpoint, socketPath);
    console.log(`serving on ${socketPath}, watching process ${watched}`);
  });
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => end(`stopped by ${signal}`, 0));
  process.on("uncaughtException", (error) => end(`it failed: ${error.stack}`, 1));
  setInterval(() => {
    if (!alive(watched)) end(`the ctest that started it, process ${watched}, has ended`, 0);
  }, WATCH_MS);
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
Promise.resolve(commands[command]()).then(
  (said) => said && console.log(said),
  (error) => {
    console.error(error.message);
    process.exit(1);
  });
