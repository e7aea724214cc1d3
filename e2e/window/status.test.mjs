// What the page tells the user, seen in the real window at its size of 1200 by 800, where the
// status line lies below the fold: a message is brought into view and can be read in a
// screenshot of the window, without the user scrolling.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startProgram, waitFor } from "./lib/harness.mjs";
import { decodePng } from "./lib/png.mjs";

// The page with the terms accepted, the splash gone and the convert button taking input.
const pageTakesInput = `
  const convert = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.trim() === "Convert to MP3 →");
  return convert && !convert.closest("[inert]") && !document.querySelector(".splash")
    ? true : undefined;`;

const pressConvert = `
  window.scrollTo(0, 0);
  [...document.querySelectorAll("button")]
    .find((b) => b.textContent.trim() === "Convert to MP3 →").click();`;

// Where the status line is once the page has stopped scrolling (it scrolls smoothly), in CSS
// pixels of the viewport; after 5 s it answers wherever the line is.
const statusAtRest = `
  const done = arguments[arguments.length - 1];
  const deadline = performance.now() + 5000;
  let last = NaN;
  let still = 0;
  const frame = () => {
    if (window.scrollY === last) still++;
    else [last, still] = [window.scrollY, 0];
    const line = document.querySelector("[role=status]");
    const rect = line?.getBoundingClientRect();
    const inView = rect && rect.top >= 0 && rect.bottom <= window.innerHeight;
    if ((line && still >= 5 && inView) || performance.now() > deadline) {
      done({
        text: line?.textContent ?? null,
        kind: line?.className ?? null,
        top: rect?.top, bottom: rect?.bottom, left: rect?.left, right: rect?.right,
        width: window.innerWidth, height: window.innerHeight,
        scrollX: window.scrollX, scrollY: window.scrollY,
      });
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// With HARVELO_SCREENSHOTS set, the screenshots are kept there to be looked at.
function saveScreenshot(name, png) {
  const dir = process.env.HARVELO_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), png);
}

test("the message for a missing file is scrolled into view and shows in a screenshot of the window", async (t) => {
  const program = await startProgram(t);
  await program.execute("localStorage.setItem('harvelo-consent', 'accepted'); location.reload()");
  // WebDriver gives null for undefined: waitFor goes on until a value comes.
  await waitFor(async () => (await program.execute(pageTakesInput)) ?? undefined, {
    ms: 20000,
    what: "the page to start",
  });

  await program.execute(pressConvert);
  const place = await program.executeAsync(statusAtRest);
  const where = JSON.stringify(place);
  assert.equal(place.text, "Please choose an audio or video file first.");
  assert.match(place.kind, /\bstatus-error\b/);
  assert.ok(place.bottom + place.scrollY > place.height, `the line lay below the fold: ${where}`);
  assert.ok(place.top >= 0 && place.bottom <= place.height, `the line is in view: ${where}`);
  assert.ok(place.left >= 0 && place.right <= place.width, `the line is in view: ${where}`);
  assert.equal(place.scrollX, 0);

  // The message's colour, #ffa3a3, is painted inside the line's box in the screenshot.
  const png = await program.screenshot();
  saveScreenshot("status-in-view.png", png);
  const shot = decodePng(png);
  const scale = shot.width / place.width;
  assert.equal(Math.round(shot.height / scale), place.height, "the screenshot is the viewport");
  let textPixels = 0;
  for (let y = Math.ceil(place.top * scale); y < Math.floor(place.bottom * scale); y++) {
    for (let x = Math.ceil(place.left * scale); x < Math.floor(place.right * scale); x++) {
      const [r, g, b] = shot.rgb(x, y);
      if (Math.abs(r - 0xff) + Math.abs(g - 0xa3) + Math.abs(b - 0xa3) <= 48) textPixels++;
    }
  }
  assert.ok(textPixels >= 30, `${textPixels} pixels of the message's colour in the line`);
});
