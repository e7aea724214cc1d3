// What the window gives the page beyond one file: several files dropped at once, the open dialog
// for several files and the folder chooser, "Show in folder" through the file manager on the
// session bus (or the desktop's handler for folders), and the notification at the end of a batch
// while the user looks elsewhere. The desktop's services are stand-ins on a private session bus
// of the test's own, which record what they are asked.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  chmodSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  startProgram,
  storageFolders,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import { inDialog } from "./lib/program_page.mjs";

const lib = new URL("./lib/", import.meta.url).pathname;
// Debian's python3, which has python3-gi.
const python = "/usr/bin/python3";

const invoke = `
  const [command, args, done] = arguments;
  window.__HARVELO_BRIDGE__.invoke(command, args).then(
    (value) => done({ resolved: value }),
    (error) => done({ rejected: error.message }));`;

// A folder of the test's own, removed when it ends.
function scratchFolder(t) {
  const folder = mkdtempSync(join(tmpdir(), "harvelo desktop é "));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Files with names that need encoding in a URI, in the order given.
function makeFiles(folder, names) {
  return names.map((name, index) => {
    const path = join(folder, name);
    writeFileSync(path, "x".repeat(index + 1));
    return { path, name, size: index + 1 };
  });
}

// The lines a child process writes, and a wait for the first that `match` accepts.
function linesOf(child) {
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) =>
    lines.push(line),
  );
  return {
    lines,
    waitFor: (match, what) =>
      waitFor(() => lines.find(match), { ms: 15000, what }),
  };
}

// A session bus of the test's own, ended with the test.
async function privateSessionBus(t) {
  const daemon = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--print-address=1"],
    {
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  t.after(() => daemon.kill());
  return linesOf(daemon).waitFor(
    (line) => line.startsWith("unix:"),
    "the bus's address",
  );
}

// The stand-ins owning `names` on the bus at `address`; `calls` gives what they were asked.
async function desktopStandIn(t, address, names) {
  const child = spawn(python, [join(lib, "desktop_stand_in.py"), ...names], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ["pipe", "pipe", "inherit"],
  });
  t.after(() => child.kill());
  const output = linesOf(child);
  await output.waitFor(
    (line) => line === "ready",
    "the stand-ins to own their names",
  );
  const calls = () =>
    output.lines
      .filter((line) => line.startsWith("{"))
      .map((line) => JSON.parse(line));
  const waitForCall = (method) =>
    waitFor(() => calls().find((call) => call.method === method), {
      what: `a ${method} call`,
    });
  return { calls, waitForCall, send: (line) => child.stdin.write(`${line}\n`) };
}

// The drag source window at the screen's top left, carrying `paths`.
async function dragSource(t, paths) {
  const child = spawn(python, [join(lib, "drag_source.py"), ...paths], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  t.after(() => child.kill());
  await linesOf(child).waitFor(
    (line) => line === "ready",
    "the drag source window",
  );
  return xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Harvelo test drag source$",
  );
}

// The program with `exports` ("NAME=value") in its environment, started in `folder` when given.
function startWith(t, { storage, exports = [], folder } = {}) {
  const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  const setUp = [
    ...(folder ? [`cd ${quote(folder)}`] : []),
    ...exports.map((assignment) => `export ${quote(assignment)}`),
  ].join(" && ");
  return startProgram(t, {
    storage,
    wrapper: { binary: "/bin/sh", args: ["-c", `${setUp} && exec "$0" "$@"`] },
  });
}

// The program on the session bus at `address`, where it starts no accessibility bus.
function startOnBus(t, address, { storage, exports = [] } = {}) {
  return startWith(t, {
    storage,
    exports: [
      `DBUS_SESSION_BUS_ADDRESS=${address}`,
      "NO_AT_BRIDGE=1",
      ...exports,
    ],
  });
}

async function programWindow() {
  const [window] = (
    await xdotool("search", "--sync", "--onlyvisible", "--name", "^Harvelo$")
  ).split("\n");
  return window;
}

test("files dragged from another program onto the window reach the page one by one, in order", async (t) => {
  const files = makeFiles(scratchFolder(t), ["b tone #1.wav", "a clip é.mp4"]);
  const program = await startProgram(t);
  await program.execute(`window.drops = [];
    window.addEventListener("harvelo:file-drop", (event) => window.drops.push(event.detail));`);
  await dragSource(
    t,
    files.map((file) => file.path),
  );
  const { x, y, width, height } = await program.windowRect();
  assert.ok(x > 200 || y > 200, "the window lies clear of the drag source");
  // Pressed on the drag source, moved past GTK's drag threshold and on, in steps, to the middle
  // of the program's window, released there.
  await xdotool("mousemove", "--sync", "100", "100");
  await xdotool("mousedown", "1");
  for (const [px, py] of [
    [110, 110],
    [130, 130],
    [300, 300],
    [x + width / 2 - 10, y + height / 2 - 10],
    [x + width / 2, y + height / 2],
  ]) {
    await xdotool(
      "mousemove",
      "--sync",
      String(Math.round(px)),
      String(Math.round(py)),
    );
    await xdotool("sleep", "0.2");
  }
  await xdotool("mouseup", "1");
  const drops = await waitFor(
    async () => {
      const seen = await program.execute("return window.drops");
      return seen.length >= 2 ? seen : undefined;
    },
    { what: "two file drops on the page" },
  );
  assert.deepEqual(drops, files);
});

// Clicks the middle of the dialog `dialog`, where its list of files lies.
async function clickMiddleOf(dialog) {
  const geometry = await xdotool("getwindowgeometry", "--shell", dialog);
  const [width, height] = ["WIDTH", "HEIGHT"].map((key) =>
    Number(new RegExp(`${key}=(\\d+)`).exec(geometry)[1]),
  );
  await xdotool(
    "mousemove",
    "--sync",
    "--window",
    dialog,
    String(width >> 1),
    String(height >> 1),
  );
  await xdotool("click", "1");
}

test("the open dialog gives several files, and the folder chooser a folder", async (t) => {
  const folder = scratchFolder(t);
  mkdirSync(join(folder, "files"));
  const files = makeFiles(join(folder, "files"), ["one.wav", "two é.wav"]);
  mkdirSync(join(folder, "chosen folder"));
  // GTK's file chooser set to start in the working folder, which holds the files.
  const storage = storageFolders(t);
  const config = join(storage.root, "config");
  mkdirSync(join(config, "glib-2.0", "settings"), { recursive: true });
  writeFileSync(
    join(config, "glib-2.0", "settings", "keyfile"),
    "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n",
  );
  const program = await startWith(t, {
    storage,
    folder: join(folder, "files"),
    exports: ["GSETTINGS_BACKEND=keyfile", `XDG_CONFIG_HOME=${config}`],
  });
  const several = program.executeAsync(invoke, "plugin:dialog|open", {
    options: {
      multiple: true,
      filters: [{ name: "Audio", extensions: ["wav"] }],
    },
  });
  // The list of the folder's files clicked, all of them selected and taken.
  await inDialog("Open Files", async () => {
    await clickMiddleOf(await xdotool("getwindowfocus"));
    await xdotool("key", "--delay", "300", "ctrl+a", "Return");
  });
  assert.deepEqual(await several, { resolved: files });

  // The chooser starts in the folder given, where the folder's name is enough.
  const chosen = program.executeAsync(invoke, "plugin:dialog|open", {
    options: { directory: true, defaultPath: folder },
  });
  await inDialog("Choose Folder", async () => {
    await xdotool("key", "--delay", "50", "ctrl+l");
    await xdotool("type", "--delay", "20", "chosen folder");
    await xdotool("key", "Return");
  });
  assert.deepEqual(await chosen, { resolved: join(folder, "chosen folder") });

  const cancelled = program.executeAsync(invoke, "plugin:dialog|open", {
    options: { directory: true },
  });
  await inDialog("Choose Folder", () => xdotool("key", "Escape"));
  assert.deepEqual(await cancelled, { resolved: null });
});

test("Show in folder asks the file manager on the session bus to show the file", async (t) => {
  const [file] = makeFiles(scratchFolder(t), ["a saved song #1.mp3"]);
  const bus = await privateSessionBus(t);
  const desktop = await desktopStandIn(t, bus, [
    "org.freedesktop.FileManager1",
  ]);
  const program = await startOnBus(t, bus);
  assert.deepEqual(
    await program.executeAsync(invoke, "plugin:shell|show-in-folder", {
      path: file.path,
    }),
    { resolved: null },
  );
  const call = await desktop.waitForCall("ShowItems");
  const [[uri], startupId] = call.args;
  assert.match(uri, /^file:\/\/\//);
  assert.equal(fileURLToPath(uri), file.path);
  assert.equal(typeof startupId, "string");

  const refusals = [
    [
      { path: "Music/a.mp3" },
      "bad arguments for plugin:shell|show-in-folder: path must be an absolute path",
    ],
    [{ path: `${file.path}.gone` }, `no such file: ${file.path}.gone`],
  ];
  for (const [args, message] of refusals) {
    assert.deepEqual(
      await program.executeAsync(invoke, "plugin:shell|show-in-folder", args),
      {
        rejected: message,
      },
    );
  }
  assert.equal(desktop.calls().length, 1, "one call, for the one file shown");
});

test("without a file manager on the bus, Show in folder opens the folder with the desktop's handler", async (t) => {
  const folder = scratchFolder(t);
  const [file] = makeFiles(folder, ["song.mp3"]);
  const storage = storageFolders(t);
  const config = join(storage.root, "config");
  const opened = join(storage.root, "opened");
  // The desktop's handler for folders: a program of the test's own that writes what it got.
  const handler = join(storage.root, "open-folder");
  writeFileSync(
    handler,
    `#!/bin/sh\nprintf '%s' "$1" > '${opened}.part' && mv '${opened}.part' '${opened}'\n`,
  );
  chmodSync(handler, 0o755);
  mkdirSync(join(storage.data, "applications"), { recursive: true });
  writeFileSync(
    join(storage.data, "applications", "harvelo-test-folders.desktop"),
    `[Desktop Entry]\nType=Application\nName=Folders\nExec=${handler} %u\nMimeType=inode/directory;\n`,
  );
  mkdirSync(config);
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\ninode/directory=harvelo-test-folders.desktop\n",
  );
  const bus = await privateSessionBus(t);
  const program = await startOnBus(t, bus, {
    storage,
    exports: [`XDG_CONFIG_HOME=${config}`],
  });
  assert.deepEqual(
    await program.executeAsync(invoke, "plugin:shell|show-in-folder", {
      path: file.path,
    }),
    { resolved: null },
  );
  const given = await waitFor(
    () => {
      try {
        return readFileSync(opened, "utf8");
      } catch {
        return undefined;
      }
    },
    { what: "the folder opened by the desktop's handler" },
  );
  // GIO gives a handler of URIs a local file's path.
  const shown = given.startsWith("file:") ? fileURLToPath(given) : given;
  assert.equal(shown.replace(/\/$/, ""), folder);
});

test("a finished batch is notified only while the window is not the active one", async (t) => {
  const bus = await privateSessionBus(t);
  const desktop = await desktopStandIn(t, bus, [
    "org.freedesktop.Notifications",
  ]);
  const program = await startOnBus(t, bus);
  const window = await programWindow();
  const notify = (saved, failed) =>
    program.executeAsync(invoke, "plugin:notification|batch-finished", {
      saved,
      failed,
    });

  await xdotool("windowfocus", "--sync", window);
  assert.deepEqual(await notify(2, 0), { resolved: false });

  const elsewhere = await dragSource(t, []);
  await xdotool("windowfocus", "--sync", elsewhere);
  assert.deepEqual(await notify(3, 1), { resolved: true });
  const call = await desktop.waitForCall("Notify");
  const [, , , summary, body, actions] = call.args;
  assert.equal(summary, "Harvelo");
  assert.equal(body, "3 files saved, 1 failed.");
  assert.ok(
    actions.includes("default"),
    "a click on the notification has an action",
  );
  assert.equal(
    desktop.calls().filter((c) => c.method === "Notify").length,
    1,
    "nothing was sent while the window was active",
  );

  // A click on the notification raises the window and gives it the focus.
  desktop.send("invoke 1 default");
  await waitFor(
    async () =>
      (await xdotool("getwindowfocus")) === window ? true : undefined,
    { what: "the program's window to take the focus" },
  );
  assert.deepEqual(await notify(1, 0), { resolved: false });
  assert.deepEqual(
    await program.executeAsync(invoke, "plugin:notification|batch-finished", {
      saved: -1,
    }),
    {
      rejected:
        "bad arguments for plugin:notification|batch-finished: saved and failed must be non-negative integers",
    },
  );
});
