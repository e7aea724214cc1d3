// The program's life: storage across restarts, and the service beside the window.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  holdServicePort,
  programPath,
  serviceStart,
  startProgram,
  storageFolders,
  waitForServicePort,
  xdotool,
} from "./lib/harness.mjs";

const toolFolders = ["/usr/bin", "/usr/local/bin", "/opt/homebrew/bin"];

test("web storage survives a restart of the program, under the XDG data folder", async (t) => {
  const storage = storageFolders(t);
  const first = await startProgram(t, { storage });
  await first.execute("localStorage.setItem('harvelo-window-test', 'kept')");
  await first.stop();
  const second = await startProgram(t, { storage });
  assert.equal(await second.execute("return localStorage.getItem('harvelo-window-test')"), "kept");
  assert.ok(existsSync(join(storage.data, "harvelo")), "storage under $XDG_DATA_HOME/harvelo");
  assert.ok(existsSync(join(storage.cache, "harvelo")), "cache under $XDG_CACHE_HOME/harvelo");
});

test("the service answers the page's /health while the window is open", async (t) => {
  for (const tool of ["ffmpeg", "yt-dlp"]) {
    assert.ok(
      toolFolders.some((folder) => existsSync(join(folder, tool))),
      `${tool} is missing: the service needs it (scripts/install-deps installs it)`,
    );
  }
  if (!(await waitForServicePort())) {
    t.skip("port 18080 was held by another process for 30 s: /health not checked");
    return;
  }
  const program = await startProgram(t);
  const start = await serviceStart(program);
  if (start.startsWith("Failed to bind")) {
    t.skip(
      `another process took port 18080 as the program started ("${start}"): /health not checked`,
    );
    return;
  }
  assert.match(start, /listening on 127\.0\.0\.1:18080/);
  const answer = await program.executeAsync(`const done = arguments[0];
    fetch("http://127.0.0.1:18080/health").then(
      async (r) => done({ status: r.status, body: await r.text() }),
      (e) => done({ error: String(e) }));`);
  assert.deepEqual(answer, { status: 200, body: '{"status":"ok"}' });
});

// The window is still there and its page still runs scripts.
async function assertWindowOpen(program) {
  assert.equal(await program.execute("return location.origin"), "harvelo://localhost");
  const window = await xdotool("search", "--onlyvisible", "--name", "^Harvelo$");
  assert.ok(window, "the window is visible");
}

test("a taken service port leaves the window open", async (t) => {
  await holdServicePort(t); // held by this test, or already by another process
  const program = await startProgram(t);
  assert.match(await serviceStart(program), /^Failed to bind 127\.0\.0\.1:18080: /);
  await assertWindowOpen(program);
});

function canHideFiles() {
  try {
    execFileSync("unshare", ["--mount", "true"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

for (const tool of ["yt-dlp", "ffmpeg"]) {
  test(
    `a missing ${tool} leaves the window open`,
    { skip: !canHideFiles() && "unshare --mount is not allowed here" },
    async (t) => {
      // In a mount namespace of its own the program sees a device, not a file, wherever the tool is.
      const hide = toolFolders
        .map((folder) => join(folder, tool))
        .filter((path) => existsSync(path))
        .map((path) => `mount --bind /dev/null ${path}`)
        .join(" && ");
      const program = await startProgram(t, {
        wrapper: {
          binary: "/usr/bin/unshare",
          args: ["--mount", "--", "/bin/sh", "-c", `${hide} && exec "$0" "$@"`],
        },
      });
      assert.match(await serviceStart(program), new RegExp(`^${tool} not found \\(res_dir=`));
      await assertWindowOpen(program);
    },
  );
}

test("without a display the program stops with status 101 and says why", () => {
  const { DISPLAY, WAYLAND_DISPLAY, ...env } = process.env;
  const result = spawnSync(programPath, [], { env, encoding: "utf8", timeout: 30000 });
  assert.equal(result.status, 101);
  assert.equal(result.stderr, "harvelo: running the application failed: cannot open the display\n");
});
