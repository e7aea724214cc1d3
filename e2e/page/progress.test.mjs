// The progress dialog in Debian's Chromium, step by step through a task that a stand-in for the
// service reports: its size, its bar, its figures, its title, Escape.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { json, openStubbedPage, pageSuite, tempDir } from "./helpers.mjs";

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

const chooseWav = (page) =>
  page.getByTestId("file-input").setInputFiles({
    name: "a.wav",
    mimeType: "audio/wav",
    buffer: Buffer.alloc(64),
  });

/**
 * A page whose task "t-1" answers each poll with `state.answer`, started by converting a local
 * file ("file") or the audio of a link ("link").
 */
async function taskPage(kind, state) {
  const { page, requests } = await openStubbedPage(browser, site.url, {
    "POST /convert": () => json({ taskId: "t-1" }),
    "POST /youtube/convert": () => json({ taskId: "t-1" }),
    "GET /progress/t-1": () => json(state.answer),
    "POST /abort/t-1": () => json({ aborted: true }),
    "GET /download/d-1": () => ({ status: 200, contentType: "audio/mpeg", body: "mp3" }),
  });
  if (kind === "file") {
    await chooseWav(page);
  } else {
    await page.getByRole("button", { name: /YouTube URL/ }).click();
    await page.getByLabel("YouTube video URL").fill("https://youtu.be/dQw4w9WgXcQ");
  }
  return { page, requests };
}

/** The dialog's box and its Cancel button's, and the bar's share of its track once it rests. */
function measure(page) {
  return page.evaluate(async () => {
    const bar = document.querySelector(".progress-bar");
    await Promise.all(bar.getAnimations().map((animation) => animation.finished));
    const track = bar.parentElement;
    const inner = track.clientWidth - 2 * parseFloat(getComputedStyle(track).paddingLeft);
    const box = (el) => {
      const { x, y, width, height } = el.getBoundingClientRect();
      return { x, y, width, height };
    };
    return {
      dialog: box(document.querySelector("[role=dialog]")),
      cancel: box(document.querySelector(".progress-cancel")),
      share: (bar.getBoundingClientRect().width / inner) * 100,
    };
  });
}

/** The PNG's width and height, from its header. */
function pngSize(path) {
  const png = readFileSync(path);
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

const downloading = (progress, figures = {}) => ({
  status: "running",
  phase: "download",
  progress,
  ...figures,
});
const converting = (progress, eta) => ({ status: "running", phase: "convert", progress, eta });
const DONE = { status: "done", phase: "convert", progress: 100, downloadId: "d-1" };
// The last running step, measured at leisure: a done task's dialog stays for 900 ms only.
const FULL = converting(100, "0");

const KINDS = [
  {
    kind: "file",
    title: "Harvelo — Conversion Progress",
    steps: [
      [
        converting(0, null),
        ["Converting... 0%", "Time left: —", "Converting audio with ffmpeg..."],
      ],
      [converting(45, "7"), ["Converting... 45%", "Time left: 7 sec"]],
      [FULL, ["Converting... 100%", "Time left: 0 sec"]],
    ],
  },
  {
    kind: "link",
    title: "Harvelo — Download Progress",
    steps: [
      // An older service's answer, with the text members only: dashes, never its units.
      [
        downloading(0, { speed: "1.00MiB/s", downloaded: "0.0 MB", total: "9.5 MB" }),
        ["Downloading... 0%", "Speed: —", "Downloaded: — / —", "Time left: —"],
      ],
      [
        downloading(37.5, {
          speed: "1.43MiB/s",
          speedBytes: 1_500_000,
          downloadedBytes: 3_750_000,
          totalBytes: 10_000_000,
          eta: "4",
        }),
        [
          "Downloading... 37.5%",
          "Speed: 1.5 MB/s",
          "Downloaded: 3.8 MB / 10.0 MB",
          "Time left: 4 sec",
        ],
      ],
      // The service converts what it downloaded.
      [converting(80, "2"), ["Converting... 80%", "Time left: 2 sec"]],
      [FULL, ["Converting... 100%", "Time left: 0 sec"]],
    ],
  },
];

for (const { kind, title, steps } of KINDS) {
  test(`the dialog of a ${kind === "file" ? "local file" : "link"} keeps one size at every step, its bar resting at its percentage`, async (t) => {
    const state = { answer: steps[0][0] };
    const { page } = await taskPage(kind, state);
    const shots = tempDir("harvelo-progress-");
    t.after(() => rmSync(shots, { recursive: true, force: true }));
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    const dialog = page.getByRole("dialog", { name: title });

    const seen = [];
    for (const [index, [answer, lines]] of steps.entries()) {
      state.answer = answer;
      for (const line of lines) await dialog.getByText(line, { exact: true }).waitFor();
      const { share, ...boxes } = await measure(page);
      assert.ok(
        Math.abs(share - answer.progress) < 0.5,
        `the bar rests at ${share} % under ${answer.progress} %`,
      );
      const path = join(shots, `progress-${kind}-${index}.png`);
      await dialog.screenshot({ path });
      seen.push({ ...boxes, png: pngSize(path) });
    }
    for (const [index, step] of seen.entries()) {
      assert.deepEqual(step, seen[0], `step ${index} against the first`);
    }
    state.answer = DONE;
    const saved =
      kind === "file" ? "File saved to: converted.mp3" : "Audio saved to: youtube-audio.mp3";
    await page.getByRole("status").getByText(saved).waitFor();
    await page.context().close();
  });
}

test("Escape cancels the task as Cancel does, also after a click on the backdrop", async () => {
  const { page, requests } = await taskPage("file", { answer: converting(30, "9") });
  await page.getByRole("button", { name: "Convert to MP3 →" }).click();
  const dialog = page.getByRole("dialog", { name: "Harvelo — Conversion Progress" });
  await dialog.getByText("Converting... 30%").waitFor();
  await page.mouse.click(5, 5);
  assert.equal(await dialog.count(), 1, "a click beside the dialog does not end it");
  assert.ok(
    await dialog.evaluate((el) => el.contains(document.activeElement)),
    "focus stays inside the dialog",
  );
  await page.keyboard.press("Escape");
  await page.getByRole("status").getByText("Conversion cancelled.").waitFor();
  assert.equal(await dialog.count(), 0);
  assert.equal(requests.filter((r) => r.path === "/abort/t-1").length, 1);
  await page.context().close();
});
