// A small WebDriver client for WebKitWebDriver, which starts the program and drives its window.

import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function waitUntilReady(base, driver) {
  for (let i = 0; i < 100; i++) {
    if (driver.exitCode !== null) throw new Error("WebKitWebDriver exited at start");
    try {
      const status = await (await fetch(`${base}/status`)).json();
      if (status.value?.ready) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

export class WebDriverError extends Error {}

// One program started by WebKitWebDriver with its own environment; `output` collects what the
// driver and the program write.
export class Session {
  static async start({ binary, args = ["--automation"], env }) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const session = new Session(`http://127.0.0.1:${port}`, driver);
    await waitUntilReady(session.base, driver);
    const created = await session.send("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    });
    session.id = created.sessionId;
    await session.command("POST", "/timeouts", { script: 60000 });
    return session;
  }

  constructor(base, driver) {
    this.base = base;
    this.driver = driver;
    this.output = "";
    const collect = (chunk) => (this.output += chunk);
    driver.stdout.on("data", collect);
    driver.stderr.on("data", collect);
  }

  async send(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new WebDriverError(
        `${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`,
      );
    }
    return answer.value;
  }

  command(method, path, body) {
    return this.send(method, `/session/${this.id}${path}`, body);
  }

  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs a script whose last argument is the callback that ends it.
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  url() {
    return this.command("GET", "/url");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  // Ends the session, which closes the window, and waits for the driver to end.
  async close() {
    try {
      if (this.id) await this.send("DELETE", `/session/${this.id}`);
    } finally {
      if (this.driver.exitCode === null && this.driver.signalCode === null) {
        const ended = new Promise((resolve) => this.driver.once("exit", resolve));
        this.driver.kill("SIGTERM");
        await ended;
      }
    }
  }
}
