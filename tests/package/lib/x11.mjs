// What the package tests ask the X server under Xvfb: windows by name, their stacking, their
// properties and their pixels.

import { execFile } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { readXwd } from "./xwd.mjs";

const run = promisify(execFile);

async function output(command, args) {
  const { stdout } = await run(command, args, { maxBuffer: 64 << 20, encoding: "buffer" });
  return stdout;
}

// The visible windows whose title is exactly `title`.
export async function windowsTitled(title) {
  try {
    const ids = (await output("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]))
      .toString()
      .split("\n")
      .filter(Boolean);
    return ids.map(Number);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// Waits for the first window titled `title` to be mapped, looking every 20 ms.
export async function waitForWindow(title, ms = 30000) {
  for (let waited = 0; waited < ms; waited += 20) {
    const [id] = await windowsTitled(title);
    if (id) return id;
    await sleep(20);
  }
  throw new Error(`no window titled ${title} within ${ms} ms`);
}

// The root's children, topmost first.
export async function stacking() {
  const text = (await output("xwininfo", ["-root", "-children"])).toString();
  return [...text.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => Number(m[1]));
}

export async function property(window, name) {
  return (await output("xprop", ["-id", String(window), name])).toString();
}

// Where the window is on the screen.
export async function geometry(window) {
  const text = (await output("xwininfo", ["-id", String(window)])).toString();
  const field = (name) => Number(text.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return {
    x: field("Absolute upper-left X"),
    y: field("Absolute upper-left Y"),
    width: field("Width"),
    height: field("Height"),
  };
}

// The whole screen as it shows now (WebKit draws into windows of its own, so the screen is
// taken rather than the program's window).
export async function screenshot() {
  return readXwd(await output("xwd", ["-root", "-silent"]));
}
