// Starting the program under test, each time with its own storage folders, and the helpers the
// window tests share: the service port, xdotool and the page folder.

import { execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Session } from "./webdriver.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const programPath = process.env.HARVELO_BINARY ?? join(repo, "build/harvelo");
export const pageDir = process.env.HARVELO_PAGE_DIR ?? join(repo, "frontend/out");
export const servicePort = 18080;

// The programs each test started, to be stopped before its folders are removed.
const running = new WeakMap();

function programsOf(t) {
  if (!running.has(t)) running.set(t, []);
  return running.get(t);
}

// Fresh XDG data and cache folders, removed when the test ends and its programs have stopped.
export function storageFolders(t) {
  const root = mkdtempSync(join(tmpdir(), "harvelo-window-"));
  t.after(async () => {
    await Promise.all(programsOf(t).map((stop) => stop()));
    rmSync(root, { recursive: true, force: true });
  });
  return { root, data: join(root, "data"), cache: join(root, "cache") };
}

// The process and every process below it.
function processTree(pid) {
  return [pid, ...childPids(pid).flatMap(processTree)];
}

function childPids(pid) {
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return []; // already gone
  }
  return tasks.flatMap((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean);
    } catch {
      return [];
    }
  });
}

async function waitForExit(pid, ms) {
  for (let waited = 0; waited < ms && existsSync(`/proc/${pid}`); waited += 50) await sleep(50);
  return !existsSync(`/proc/${pid}`);
}

// Starts the program through WebKitWebDriver; the session is closed, and the program gone, when
// the test ends. `wrapper` runs the program through another command (binary and leading args).
export async function startProgram(t, { storage = storageFolders(t), wrapper } = {}) {
  const env = { ...process.env, XDG_DATA_HOME: storage.data, XDG_CACHE_HOME: storage.cache };
  const binary = wrapper ? wrapper.binary : programPath;
  const args = wrapper ? [...wrapper.args, programPath, "--automation"] : ["--automation"];
  const session = await Session.start({ binary, args, env });
  let stopped;
  session.stop = () =>
    (stopped ??= (async () => {
      const programs = childPids(session.driver.pid).flatMap(processTree);
      await session.close().catch(() => {});
      for (const pid of programs) {
        if (!(await waitForExit(pid, 5000))) process.kill(Number(pid), "SIGKILL");
      }
    })());
  programsOf(t).push(session.stop);
  t.after(session.stop);
  return session;
}

// Waits until `probe` gives a value other than undefined.
export async function waitFor(probe, { ms = 10000, what = "a condition" } = {}) {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = await probe();
    if (value !== undefined) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// What the service inside the program said about its start, from the program's output.
export function serviceStart(session) {
  return waitFor(
    () => {
      const line = session.output
        .split("\n")
        .find((l) => /listening on 127\.0\.0\.1|Failed to bind|not found \(res_dir/.test(l));
      return line;
    },
    { ms: 15000, what: "the service's start-up line" },
  );
}

// Where the page's service listens and its token, as the window tells the page.
export function serviceConnection(session) {
  return session.executeAsync(`const done = arguments[0];
    window.__HARVELO_BRIDGE__.invoke("plugin:service|connection").then(done,
      (e) => done({ error: String(e) }));`);
}

// A listener on the service port, opened by another account (an id no user has).
const strangersListener = `import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", ${servicePort})); s.listen()
print("held", flush=True); sys.stdin.read()`;

// Holds the service port for the test as another account, when the test runs as root and the
// port is free; false otherwise.
export async function holdServicePortAsStranger(t) {
  if (process.getuid() !== 0 || !(await servicePortIsFree())) return false;
  const account = ["--reuid=54321", "--regid=54321", "--clear-groups"];
  const listener = spawn("setpriv", [...account, "--", "/usr/bin/python3", "-c", strangersListener], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const held = await new Promise((resolve) => {
    listener.stdout.once("data", () => resolve(true));
    listener.once("exit", () => resolve(false));
  });
  t.after(() => listener.kill());
  return held;
}

// Holds the service port for the test, unless another process holds it already.
export async function holdServicePort(t) {
  const server = createServer();
  const held = await new Promise((resolve) => {
    server.once("error", () => resolve(false));
    server.listen(servicePort, "127.0.0.1", () => resolve(true));
  });
  if (held) t.after(() => new Promise((resolve) => server.close(resolve)));
  return held;
}

export async function servicePortIsFree() {
  const server = createServer();
  const free = await new Promise((resolve) => {
    server.once("error", () => resolve(false));
    server.listen(servicePort, "127.0.0.1", () => resolve(true));
  });
  if (free) await new Promise((resolve) => server.close(resolve));
  return free;
}

export async function xdotool(...args) {
  const { stdout } = await promisify(execFile)("xdotool", args);
  return stdout.trim();
}

export function pageFile(path) {
  return readFileSync(join(pageDir, path), "utf8");
}

export function pageHas(path) {
  return existsSync(join(pageDir, path));
}

// Page files of the given extension, as paths below the page folder.
export function pageFilesEnding(extension, dir = "") {
  return readdirSync(join(pageDir, dir), { withFileTypes: true }).flatMap((entry) => {
    const path = dir ? `${dir}/${entry.name}` : entry.name;
    if (entry.isDirectory()) return pageFilesEnding(extension, path);
    return path.endsWith(extension) ? [path] : [];
  });
}
