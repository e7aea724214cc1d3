// The real harvelo-service for the browser tests: started on its fixed port 18080 with the test
// page's origin allowed through its test seam, in a working folder of the test's own.
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { after, afterEach, before } from "node:test";
import { launchBrowser, REPO, servePage, tempDir, TOKEN } from "./helpers.mjs";

export const SERVICE_BINARY = process.env.HARVELO_SERVICE ?? join(REPO, "build/harvelo-service");

/** A reason to skip the tests of the real service, or false when it is built. */
export const SERVICE_MISSING = existsSync(SERVICE_BINARY)
  ? false
  : `${SERVICE_BINARY} is missing: build it with "make build"`;

/** The stand-in for yt-dlp that the C++ tests use; what it does depends on the video id. */
export const FAKE_YTDLP = join(REPO, "tests/fixtures/fake-yt-dlp");

/**
 * The path of tool `name` where a service started in `folder` (its XDG_DATA_HOME `folder`/data)
 * finds it first, among the tools the user installed through the program; its folder is made.
 */
export function userToolPath(folder, name) {
  const tools = join(folder, "data/harvelo/tools");
  mkdirSync(tools, { recursive: true });
  return join(tools, name);
}

/** Puts the fake yt-dlp where a service started in `folder` finds it first (userToolPath). */
export function installFakeYtDlp(folder) {
  const path = userToolPath(folder, "yt-dlp");
  copyFileSync(FAKE_YTDLP, path);
  chmodSync(path, 0o755);
  return path;
}

function portTaken() {
  return new Promise((resolve) => {
    const socket = connect(18080, "127.0.0.1");
    socket.once("connect", () => resolve(socket.destroy() ?? true));
    socket.once("error", () => resolve(false));
  });
}

/** Waits a while for port 18080 to be free: another test run may be using it just now. */
async function waitForFreePort() {
  for (let i = 0; i < 60; i++) {
    if (!(await portTaken())) return;
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(
    "port 18080 is taken by another process (another test run, or a running Harvelo) and stayed " +
      "taken for 30 s; the real-service browser tests need it free",
  );
}

/**
 * What the service left in its own folder inside its TMPDIR `tmp` ("harvelo-<uid>"): its work
 * folders and the files it staged, as paths below that folder.
 */
export function serviceLeftovers(tmp) {
  const own = join(tmp, `harvelo-${process.getuid()}`);
  if (!existsSync(own)) return [];
  return readdirSync(own, { recursive: true }).filter(
    (path) => !/^harvelo-downloads(\/[^/]+)?$/.test(path),
  );
}

class PortTakenMeanwhile extends Error {}

function spawnService(origin, cwd, env) {
  const child = spawn(SERVICE_BINARY, ["--port", "18080", "--origin", origin], {
    cwd,
    // Its data folder too is the test's own, so that no yt-dlp a user installed through the
    // program is found before the test's, and so are its cache of the checks of its tools and
    // its settings.
    env: {
      ...process.env,
      TMPDIR: cwd,
      XDG_DATA_HOME: join(cwd, "data"),
      XDG_CACHE_HOME: join(cwd, "cache"),
      XDG_CONFIG_HOME: join(cwd, "config"),
      HARVELO_TOKEN: TOKEN,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  child.ended = null;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  /** Ends the service and waits until it is gone, so that port 18080 is free again. */
  child.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await exited;
  };
  return new Promise((resolve, reject) => {
    let listening = false;
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`harvelo-service did not listen within 10 s:\n${child.output}`));
    }, 10_000);
    const read = (chunk) => {
      child.output += chunk;
      if (!listening && /listening on 127\.0\.0\.1:18080/.test(child.output)) {
        listening = true;
        clearTimeout(timer);
        resolve(child);
      }
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.once("exit", (code, signal) => {
      child.ended = signal ? `signal ${signal}` : `exit status ${code}`;
      if (listening) return;
      clearTimeout(timer);
      const message = `harvelo-service ended with ${child.ended}:\n${child.output}`;
      reject(
        /Failed to bind/.test(child.output) ? new PortTakenMeanwhile(message) : new Error(message),
      );
    });
  });
}

/**
 * Starts the service in the working folder `cwd` (also its TMPDIR; its XDG_DATA_HOME is
 * cwd/data and its XDG_CONFIG_HOME cwd/config, unless `env` names others),
 * once port 18080 is free; resolves once it listens. The child keeps everything it writes in
 * `child.output`, `child.ended` names how it ended, if it did, and `child.stop()` ends it.
 */
export async function startService(origin, { cwd, env = {} }) {
  for (let attempt = 1; ; attempt++) {
    await waitForFreePort();
    try {
      return await spawnService(origin, cwd, env);
    } catch (error) {
      // Another process took the port between the check and the start: wait for it again.
      if (!(error instanceof PortTakenMeanwhile) || attempt === 3) throw error;
    }
  }
}

/** For afterEach: a service that died makes every later test time out; say why instead. */
export function assertServiceRunning(service) {
  if (service?.ended) {
    throw new Error(`harvelo-service ended during the test (${service.ended}):\n${service.output}`);
  }
}

/**
 * Registers, inside a describe, the hooks of a suite against the real service: a folder of the
 * suite's own (the service's working folder, removed after the suite), the fake yt-dlp in it when
 * `fakeYtDlp`, the page served, the service started with `env(tmp)` added to its environment, a
 * browser, and a check after each test that the service still runs. Once all have started,
 * `ready` is given { tmp, site, service, browser }.
 */
export function realServiceSuite(name, { fakeYtDlp = false, env = () => ({}) }, ready) {
  const started = {};
  before(async () => {
    started.tmp = tempDir(`harvelo-${name}-e2e-`);
    if (fakeYtDlp) installFakeYtDlp(started.tmp);
    started.site = await servePage();
    started.service = await startService(started.site.origin, {
      cwd: started.tmp,
      env: env(started.tmp),
    });
    started.browser = await launchBrowser();
    await ready(started);
  });
  afterEach(() => assertServiceRunning(started.service));
  after(async () => {
    await started.browser?.close();
    await started.service?.stop();
    await started.site?.close();
    if (started.tmp) rmSync(started.tmp, { recursive: true, force: true });
  });
}
