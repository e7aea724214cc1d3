// The program's life: storage across restarts, and the service beside the window.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  holdServicePort,
  programPath,
  holdServicePortAsStranger,
  serviceConnection,
  serviceStart,
  startProgram,
  storageFolders,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";

const toolFolders = ["/usr/bin", "/usr/local/bin", "/opt/homebrew/bin"];

test("web storage survives a restart of the program, under the XDG data folder", async (t) => {
  const storage = storageFolders(t);
  const first = await startProgram(t, { storage });
  await first.execute("localStorage.setItem('harvelo-window-test', 'kept')");
  await first.stop();
  const second = await startProgram(t, { storage });
  assert.equal(
    await second.execute("return localStorage.getItem('harvelo-window-test')"),
    "kept",
  );
  assert.ok(
    existsSync(join(storage.data, "harvelo")),
    "storage under $XDG_DATA_HOME/harvelo",
  );
  assert.ok(
    existsSync(join(storage.cache, "harvelo")),
    "cache under $XDG_CACHE_HOME/harvelo",
  );
});

// What the page's request to `path` of its service gets, with or without the token.
function pageAsks(program, path, { token = true } = {}) {
  return program.executeAsync(
    `const [path, withToken, done] = arguments;
    window.__HARVELO_BRIDGE__.invoke("plugin:service|connection").then(({ service, token }) =>
      fetch(service + path, { headers: withToken ? { Authorization: "Bearer " + token } : {} }))
      .then(async (r) => done({ status: r.status, body: await r.text() }),
            (e) => done({ error: String(e) }));`,
    path,
    token,
  );
}

test("the window tells its page where the service is, and the service asks for the token", async (t) => {
  for (const tool of ["ffmpeg", "yt-dlp"]) {
    assert.ok(
      toolFolders.some((folder) => existsSync(join(folder, tool))),
      `${tool} is missing: the service needs it (scripts/install-deps installs it)`,
    );
  }
  const program = await startProgram(t);
  assert.match(await serviceStart(program), /listening on 127\.0\.0\.1:\d+/);
  const connection = await serviceConnection(program);
  assert.match(connection.service, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.match(connection.token, /^[0-9a-f]{64}$/);
  assert.deepEqual(await pageAsks(program, "/health", { token: false }), {
    status: 200,
    body: '{"status":"ok"}',
  });
  assert.equal((await pageAsks(program, "/tools")).status, 200);
  assert.deepEqual(await pageAsks(program, "/tools", { token: false }), {
    status: 401,
    body: '{"detail":"Not authorised."}',
  });
});

// The window is still there and its page still runs scripts.
async function assertWindowOpen(program) {
  assert.equal(
    await program.execute("return location.origin"),
    "harvelo://localhost",
  );
  const window = await xdotool(
    "search",
    "--onlyvisible",
    "--name",
    "^Harvelo$",
  );
  assert.ok(window, "the window is visible");
}

test("a service port held by another account leaves the page talking to its own service", async (t) => {
  // Held by another account when the test may act as one, else by the test, or by whoever
  // holds it already.
  (await holdServicePortAsStranger(t)) || (await holdServicePort(t));
  const program = await startProgram(t);
  const start = await serviceStart(program);
  assert.match(start, /listening on 127\.0\.0\.1:\d+/);
  assert.doesNotMatch(start, /:18080$/);
  assert.match(program.output, /Port 18080 is taken/);
  const { service } = await serviceConnection(program);
  assert.equal(service, `http://127.0.0.1:${start.split(":").pop()}`);
  assert.equal((await pageAsks(program, "/tools")).status, 200);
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
      assert.match(
        await serviceStart(program),
        new RegExp(`^${tool} not found \\(res_dir=`),
      );
      await assertWindowOpen(program);
    },
  );
}

// The terms' "I Do Not Agree", once the splash has gone and the terms take input. WebDriver
// gives null for undefined: waitFor goes on until a value comes.
const declineButton = `
  const button = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.trim() === "I Do Not Agree");
  return button && !document.querySelector(".splash") ? true : null;`;

const termsShown = (program) =>
  waitFor(async () => (await program.execute(declineButton)) ?? undefined, {
    ms: 20000,
    what: "the terms",
  });

test("declining the terms closes the window, the program exits 0, and the terms ask again", async (t) => {
  const storage = storageFolders(t);
  const statusFile = join(storage.root, "exit-status");
  const program = await startProgram(t, {
    storage,
    // The driver ends the shell it started once the window has gone; the subshell that waits
    // for the program, and writes its status, outlives it.
    wrapper: {
      binary: "/bin/sh",
      args: ["-c", `("$0" "$@"; echo $? > "${statusFile}") & wait`],
    },
  });
  await termsShown(program);
  await program
    .execute(
      `[...document.querySelectorAll("button")]
        .find((b) => b.textContent.trim() === "I Do Not Agree").click();`,
    )
    .catch(() => {}); // the window may already be going
  const status = await waitFor(
    () =>
      existsSync(statusFile)
        ? readFileSync(statusFile, "utf8").trim()
        : undefined,
    { ms: 20000, what: "the program to end" },
  );
  assert.equal(status, "0");

  const again = await startProgram(t, { storage });
  await termsShown(again);
});

test("without a display the program stops with status 101 and says why", () => {
  const { DISPLAY, WAYLAND_DISPLAY, ...env } = process.env;
  const result = spawnSync(programPath, [], {
    env,
    encoding: "utf8",
    timeout: 30000,
  });
  assert.equal(result.status, 101);
  assert.equal(
    result.stderr,
    "harvelo: running the application failed: cannot open the display\n",
  );
});
