// The Debian package as a person gets it: checked by Debian's own tools, then unpacked into a
// temporary root, from which the service and the program run (the program under Xvfb).

import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  realpathSync,
  rmSync,
  statSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import {
  geometry,
  property,
  screenshot,
  stacking,
  waitForWindow,
  windowsTitled,
} from "./lib/x11.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const id = "com.harvelo.desktop";
const title = "Harvelo";

// Lintian warnings we keep, tag to reason (none at present); an error always fails. Lintian's
// informational tags (hardening flags, strippable .comment sections) are not checked.
const keptWarnings = new Map();

function packagePath() {
  if (process.env.HARVELO_DEB) return process.env.HARVELO_DEB;
  const cmake = readFileSync(join(repo, "CMakeLists.txt"), "utf8");
  const version = cmake.match(/project\(harvelo VERSION ([\d.]+)/)[1];
  const arch = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
  return join(repo, `build/harvelo_${version}_${arch}.deb`);
}

const deb = packagePath();
const scratch = realpathSync(mkdtempSync(join(tmpdir(), "harvelo-package-")));
const root = join(scratch, "root");
const programPath = join(root, "usr/bin/harvelo");
const servicePath = join(root, "usr/bin/harvelo-service");
const desktopEntry = join(root, `usr/share/applications/${id}.desktop`);

before(() => execFileSync("dpkg-deb", ["-x", deb, root]));
after(() => rmSync(scratch, { recursive: true, force: true }));

function field(control, name) {
  return control.match(new RegExp(`^${name}: (.*)$`, "m"))?.[1];
}

test("the package passes Debian's checks and holds what a desktop needs", async (t) => {
  await t.test("lintian reports no error and no warning but the kept ones", () => {
    const result = spawnSync("lintian", ["--tag-display-limit", "0", deb], { encoding: "utf8" });
    const tags = result.stdout.split("\n").filter((line) => /^[EW]: /.test(line));
    const errors = tags.filter((line) => line.startsWith("E: "));
    const warnings = tags.filter((line) => line.startsWith("W: "));
    assert.deepEqual(errors, []);
    const unexplained = warnings.filter((line) => !keptWarnings.has(line.split(" ")[2]));
    assert.deepEqual(unexplained, []);
  });

  await t.test("the desktop entry and the AppStream metadata are valid", () => {
    execFileSync("desktop-file-validate", [desktopEntry]);
    const metainfo = join(root, `usr/share/metainfo/${id}.metainfo.xml`);
    execFileSync("appstreamcli", ["validate", "--no-net", metainfo]);
    execFileSync("appstreamcli", ["validate-tree", "--no-net", root]); // with the entry it names
    const entry = readFileSync(desktopEntry, "utf8");
    assert.match(entry, /^Exec=harvelo$/m);
    assert.match(entry, new RegExp(`^Icon=${id}$`, "m"));
    assert.match(entry, new RegExp(`^StartupWMClass=${id}$`, "m"));
  });

  await t.test("the programs, the icon and the documents are where a desktop looks", () => {
    for (const program of [programPath, servicePath]) {
      assert.equal(statSync(program).mode & 0o777, 0o755, program);
    }
    const icons = join(root, "usr/share/icons/hicolor");
    assert.match(readFileSync(join(icons, `scalable/apps/${id}.svg`), "utf8"), /<svg /);
    const png = readFileSync(join(icons, `256x256/apps/${id}.png`));
    assert.equal(png.toString("latin1", 12, 16), "IHDR");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [256, 256]);
    assert.ok(statSync(join(root, "usr/share/harvelo")).isDirectory(), "the resource folder");
    const readme = readFileSync(join(root, "usr/share/doc/harvelo/README"), "utf8");
    assert.match(readme, /github\.com\/yt-dlp\/yt-dlp\/releases\/latest/);
  });

  await t.test("it depends on the libraries its programs link and on the two tools", () => {
    const control = execFileSync("dpkg-deb", ["--field", deb], { encoding: "utf8" });
    const depends = field(control, "Depends")
      .split(", ")
      .map((d) => d.split(" ")[0]);
    const linked = ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libc6"];
    for (const name of ["ffmpeg", "yt-dlp", ...linked]) {
      assert.ok(depends.includes(name), `Depends has ${name}: ${depends}`);
    }
  });
});

// A private temporary folder, private XDG folders and no session bus but the one in `extra`,
// so that nothing here touches a Harvelo that the user or another test runs.
function privateEnv(name, extra = {}) {
  const home = join(scratch, name);
  for (const folder of ["tmp", "data", "cache"]) mkdirSync(join(home, folder), { recursive: true });
  const { DBUS_SESSION_BUS_ADDRESS, ...inherited } = process.env;
  return {
    ...inherited,
    TMPDIR: join(home, "tmp"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    ...extra,
  };
}

// Starts a program whose output is collected; it is killed when the test ends.
function start(t, path, args, options) {
  const child = spawn(path, args, { ...options, stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (chunk) => (child.output += chunk));
  child.stderr.on("data", (chunk) => (child.output += chunk));
  t.after(() => stop(child));
  return child;
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
}

async function waitForOutput(child, pattern, what) {
  for (let waited = 0; waited < 30000; waited += 50) {
    const match = child.output.match(pattern);
    if (match) return match;
    if (child.exitCode !== null) break;
    await sleep(50);
  }
  throw new Error(`no ${what}; output: ${child.output}`);
}

test("the unpacked service, run from its resource folder, answers /health", async (t) => {
  const service = start(t, servicePath, ["--port", "0"], {
    cwd: join(root, "usr/share/harvelo"),
    env: privateEnv("service"),
  });
  const [, port] = await waitForOutput(service, /listening on 127\.0\.0\.1:(\d+)/, "start line");
  const answer = await fetch(`http://127.0.0.1:${port}/health`);
  assert.equal(answer.status, 200);
  assert.equal(await answer.text(), '{"status":"ok"}');
});

function canHideFiles() {
  return spawnSync("unshare", ["--mount", "true"]).status === 0;
}

test(
  "the unpacked program looks for its tools in the resource folder beside its own",
  { skip: !canHideFiles() && "unshare --mount is not allowed here" },
  async (t) => {
    // In a mount namespace of its own the program finds no yt-dlp anywhere, and says where
    // it looked.
    const hide = ["/usr/bin/yt-dlp", "/usr/local/bin/yt-dlp"]
      .filter((path) => existsSync(path))
      .map((path) => `mount --bind /dev/null ${path}`)
      .join(" && ");
    const program = start(
      t,
      "unshare",
      ["--mount", "--", "/bin/sh", "-c", `${hide || "true"} && exec "$0"`, programPath],
      { cwd: scratch, env: privateEnv("hidden") },
    );
    const resources = join(root, "usr/share/harvelo");
    const [line] = await waitForOutput(program, /^yt-dlp not found .*$/m, "missing-tool line");
    assert.equal(line, `yt-dlp not found (res_dir=${resources}, exe_dir=${join(root, "usr/bin")})`);
  },
);

// A D-Bus session bus of the test's own, on which the program's instances find each other.
async function sessionBus(t) {
  const daemon = start(t, "dbus-daemon", ["--session", "--nofork", "--print-address=1"], {});
  const [address] = await waitForOutput(daemon, /^\S+$/m, "bus address");
  return address;
}

function isWhite([r, g, b]) {
  return Math.min(r, g, b) >= 0xe0;
}

// Pixels across the middle of the window's page area, away from its edges.
function pageSamples(shot, frame) {
  const samples = [];
  for (const fy of [0.3, 0.5, 0.7]) {
    for (const fx of [0.3, 0.5, 0.7]) {
      const x = Math.round(frame.x + frame.width * fx);
      const y = Math.round(frame.y + frame.height * fy);
      samples.push({ x, y, rgb: shot.rgb(x, y) });
    }
  }
  return samples;
}

test("the unpacked program on a desktop", async (t) => {
  const env = privateEnv("desktop", { DBUS_SESSION_BUS_ADDRESS: await sessionBus(t) });
  assert.deepEqual(await windowsTitled(title), [], "no window of an earlier test is left");
  const first = start(t, programPath, [], { cwd: scratch, env });
  const window = await waitForWindow(title);

  await t.test("starts dark: no white in the page 200 ms after the window maps", async () => {
    await sleep(200);
    const shot = await screenshot();
    const white = pageSamples(shot, await geometry(window)).filter((s) => isWhite(s.rgb));
    assert.deepEqual(white, []);
  });

  await t.test("shows its icon, and the class its desktop entry names", async () => {
    const icons = (await property(window, "_NET_WM_ICON")).matchAll(/Icon \((\d+) x \d+\)/g);
    assert.deepEqual(
      [...icons].map((m) => Number(m[1])),
      [16, 24, 32, 48, 64, 128],
    );
    const startupClass = readFileSync(desktopEntry, "utf8").match(/^StartupWMClass=(.*)$/m)[1];
    assert.equal(
      await property(window, "WM_CLASS"),
      `WM_CLASS(STRING) = "${startupClass}", "${startupClass}"\n`,
    );
  });

  await t.test("a second launch raises the first window and exits 0", async (t2) => {
    const cover = start(t2, "xmessage", ["-geometry", "1900x1060+0+0", "cover"], {});
    const coverWindow = await waitForWindow("xmessage");
    const above = (a, b, order) => order.indexOf(a) < order.indexOf(b); // topmost first
    assert.ok(above(coverWindow, window, await stacking()), "the cover lies over the window");

    const second = spawnSync(programPath, [], { cwd: scratch, env, timeout: 30000 });
    assert.equal(second.status, 0, String(second.stderr));
    assert.deepEqual(await windowsTitled(title), [window], "one window, the first");
    assert.ok(above(window, coverWindow, await stacking()), "the window is over the cover");
    assert.equal(first.exitCode, null, "the first instance runs on");
    await stop(cover);
  });
});
