// The program's window: title, size, minimum size and position, and what it shows.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { startProgram, xdotool } from "./lib/harness.mjs";

// The page's start-up splash lasts 5.4 s; screenshots are taken after it.
const splashMs = 7000;

function pngSize(png) {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

async function windowTitle() {
  return xdotool(
    "getwindowname",
    await xdotool("search", "--sync", "--onlyvisible", "--name", "^Harvelo$"),
  );
}

test("the window opens centred at 1200 by 800, titled Harvelo whatever the page's title", async (t) => {
  const program = await startProgram(t);
  const [screenWidth, screenHeight] = (await xdotool("getdisplaygeometry")).split(" ").map(Number);
  const rect = await program.windowRect();
  assert.deepEqual(rect, {
    x: (screenWidth - 1200) / 2,
    y: (screenHeight - 800) / 2,
    width: 1200,
    height: 800,
  });
  // Zoom shortcuts do nothing: the page keeps its 1200 CSS pixels.
  await xdotool(
    "windowfocus",
    "--sync",
    await xdotool("search", "--onlyvisible", "--name", "^Harvelo$"),
  );
  await xdotool("key", "--delay", "100", "ctrl+plus", "ctrl+equal", "ctrl+plus");
  assert.equal(await program.execute("return window.innerWidth"), 1200);
  await program.execute("document.title = 'Another title'");
  assert.equal(await program.execute("return document.title"), "Another title");
  assert.equal(await windowTitle(), "Harvelo");
});

test("the window cannot be made smaller than 900 by 640, and the page fills it", async (t) => {
  const program = await startProgram(t);
  const sizes = [
    { asked: [1200, 800], got: [1200, 800] },
    { asked: [600, 400], got: [900, 640] },
    { asked: [900, 640], got: [900, 640] },
    { asked: [1400, 900], got: [1400, 900] },
  ];
  // With the terms accepted the page shows itself, not the consent dialog.
  await program.execute("localStorage.setItem('harvelo-consent', 'accepted'); location.reload()");
  await sleep(splashMs);
  for (const { asked, got } of sizes) {
    const rect = await program.setWindowRect({ width: asked[0], height: asked[1] });
    assert.deepEqual([rect.width, rect.height], got, `asked for ${asked}`);
    await sleep(500); // let the page lay itself out at the new size
    const png = await program.screenshot();
    assert.deepEqual(pngSize(png), { width: got[0], height: got[1] });
    saveScreenshot(`${got[0]}x${got[1]}.png`, png);
  }
});

// With HARVELO_SCREENSHOTS set, the screenshots are kept there to be looked at.
function saveScreenshot(name, png) {
  const dir = process.env.HARVELO_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), png);
}
