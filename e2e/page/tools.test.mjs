// The Tools dialog, the link panel's warning about the service's tools and the update of
// yt-dlp, in Debian's Chromium against a stand-in for the service.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  json,
  OLD_ADVICE,
  OLD_YTDLP,
  openStubbedPage,
  pageSuite,
  TOOLS_ALL_OK,
  TOOLS_MIXED as MIXED,
} from "./helpers.mjs";

const NO_RUNTIME_ADVICE =
  "yt-dlp needs a JavaScript runtime for YouTube: install deno, or node 20 or later.";

const PROBING = {
  checked: false,
  updating: false,
  ffmpeg: null,
  ytdlp: null,
  runtimes: [],
  javascript: null,
};

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

const toolsDialog = (page) => page.getByRole("dialog", { name: "Harvelo Tools" });
const youTubeMode = (page) => page.getByRole("button", { name: /YouTube URL/ }).click();
const warningLine = (page) => page.locator("#tools-warning");
const asks = (requests) => requests.filter((r) => r.method === "GET" && r.path === "/tools");

/** Waits until `probe` is true, for at most 10 s. */
async function until(probe, what) {
  for (const deadline = Date.now() + 10_000; Date.now() < deadline;) {
    if (await probe()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** What the dialog lists: per tool its heading, verdict, facts, advice and runtimes. */
function listed(dialog) {
  return dialog.evaluate((root) => {
    const entry = (el) => ({
      name: el.querySelector(":scope > .tool-head > :is(h3, h4)").textContent,
      verdict: el.querySelector(":scope > .tool-head > .verdict")?.textContent ?? null,
      facts: Object.fromEntries(
        [...el.querySelectorAll(":scope > dl > dt")].map((dt) => [
          dt.textContent,
          dt.nextElementSibling.textContent,
        ]),
      ),
      advice: [...el.querySelectorAll(":scope > .tool-advice")].map((p) => p.textContent),
    });
    return [...root.querySelectorAll(".tool")].map((section) => {
      const runtimes = [...section.querySelectorAll(".runtime")].map(entry);
      return runtimes.length ? { ...entry(section), runtimes } : entry(section);
    });
  });
}

test("the footer's Tools link opens a dialog listing each tool with its verdict and advice", async () => {
  const { page } = await openStubbedPage(browser, site.url, { "GET /tools": () => json(MIXED) });
  const link = page.getByRole("button", { name: "Tools", exact: true });
  await link.click();
  const dialog = toolsDialog(page);
  await dialog.locator(".tool").first().waitFor();

  assert.deepEqual(await listed(dialog), [
    {
      name: "ffmpeg",
      verdict: "missing",
      facts: {
        Path: "/usr/bin/ffmpeg",
        Version: "5.1.9-0+deb12u1",
        "Missing encoders": "libmp3lame",
      },
      advice: ["This ffmpeg cannot write MP3: install an ffmpeg with libmp3lame."],
    },
    {
      name: "yt-dlp",
      verdict: "old",
      facts: {
        Path: "/usr/bin/yt-dlp",
        Version: "2023.03.04",
        Released: "2023-03-04 (1382 days ago)",
      },
      advice: [OLD_ADVICE],
    },
    {
      name: "JavaScript runtime",
      verdict: "ok",
      facts: {},
      advice: [],
      runtimes: [
        {
          name: "node",
          verdict: "ok",
          facts: { Path: "/usr/bin/node", Version: "20.20.2" },
          advice: [],
        },
        {
          name: "qjs",
          verdict: "old",
          facts: { Path: "/usr/local/bin/qjs", Version: "2021-03-27" },
          advice: ["This QuickJS is too old for yt-dlp."],
        },
      ],
    },
  ]);
  // Each verdict in a colour of its own.
  const colours = await dialog
    .locator(".verdict")
    .evaluateAll((badges) =>
      Object.fromEntries(badges.map((b) => [b.textContent, getComputedStyle(b).color])),
    );
  assert.equal(new Set(Object.values(colours)).size, 3, JSON.stringify(colours));

  // The close button has focus, as in the other documents; the page behind is inert.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "✕ Close");
  assert.equal(await page.locator(".page").getAttribute("inert"), "");
  assert.equal(await dialog.getByRole("button", { name: "Update yt-dlp" }).isEnabled(), true);
  await page.keyboard.press("Escape");
  assert.equal(await dialog.count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "Tools");
  await link.click();
  await dialog.waitFor();
  await page.locator(".backdrop").click({ position: { x: 5, y: 5 } });
  assert.equal(await dialog.count(), 0);
  await page.context().close();
});

test("in YouTube mode a line under the link field warns of tools that may make links fail", async (t) => {
  const rows = [
    [
      "an old yt-dlp",
      () => json({ ...TOOLS_ALL_OK, ytdlp: OLD_YTDLP }),
      "yt-dlp is 1382 days old: YouTube links may fail. Open Tools to update it.",
    ],
    [
      "no JavaScript runtime",
      () =>
        json({
          ...TOOLS_ALL_OK,
          runtimes: [],
          javascript: { verdict: "missing", advice: NO_RUNTIME_ADVICE },
        }),
      "No usable JavaScript runtime for yt-dlp was found: YouTube links may fail. Open Tools.",
    ],
    [
      "both",
      () =>
        json({
          ...TOOLS_ALL_OK,
          ytdlp: OLD_YTDLP,
          runtimes: [],
          javascript: { verdict: "missing", advice: NO_RUNTIME_ADVICE },
        }),
      "yt-dlp is 1382 days old and has no usable JavaScript runtime: YouTube links may fail. Open Tools.",
    ],
    ["every tool in order", () => json(TOOLS_ALL_OK), null],
    ["a service that cannot be reached", () => "abort", null],
    ["probes that never end", () => json(PROBING), null],
  ];
  // The pages load side by side: each waits out its own splash.
  const pages = await Promise.all(
    rows.map(([, answer]) => openStubbedPage(browser, site.url, { "GET /tools": answer })),
  );
  for (const [i, [name, , warning]] of rows.entries()) {
    await t.test(name, async () => {
      const { page, requests } = pages[i];
      // The answer came during the splash; the line shows in YouTube mode only.
      assert.ok(asks(requests).length > 0);
      assert.equal(await warningLine(page).isVisible(), false);
      await youTubeMode(page);
      if (warning === null) {
        assert.equal(await warningLine(page).count(), 0);
      } else {
        const line = page.getByRole("button", { name: warning });
        assert.equal(await line.isVisible(), true);
        assert.equal(
          await page.getByLabel("YouTube video URL").getAttribute("aria-describedby"),
          "tools-warning",
        );
        await line.click();
        await toolsDialog(page).getByRole("heading", { name: "yt-dlp" }).waitFor();
      }
      await page.context().close();
    });
  }
});

test("while the service's probes run the dialog says it is checking and asks again until they end", async () => {
  let probing = true;
  const { page, requests } = await openStubbedPage(browser, site.url, {
    "GET /tools": () => json(probing ? PROBING : { ...TOOLS_ALL_OK, ytdlp: OLD_YTDLP }),
  });
  await youTubeMode(page);
  assert.equal(await warningLine(page).count(), 0);
  await page.getByRole("button", { name: "Tools", exact: true }).click();
  const dialog = toolsDialog(page);
  const checking = dialog.getByRole("status");
  assert.equal(await checking.innerText(), "Checking the tools...");

  const before = asks(requests).length;
  await until(() => asks(requests).length >= before + 2, "two more asks");
  assert.equal(await checking.innerText(), "Checking the tools...");
  probing = false;
  await dialog.getByRole("heading", { name: "yt-dlp" }).waitFor();
  assert.equal(await checking.count(), 0);
  await dialog.getByRole("button", { name: "✕ Close" }).click();
  await page.getByRole("button", { name: /^yt-dlp is 1382 days old/ }).waitFor();

  // Once the probes have ended, the page stops asking.
  const settled = asks(requests).length;
  await page.waitForTimeout(1200);
  assert.equal(asks(requests).length, settled);
  await page.context().close();
});

test("the dialog says so when the service cannot be reached", async () => {
  const { page } = await openStubbedPage(browser, site.url, { "GET /tools": () => "abort" });
  await page.getByRole("button", { name: "Tools", exact: true }).click();
  await toolsDialog(page)
    .getByText("Could not connect to the local service. Please restart the app.")
    .waitFor();
  await page.context().close();
});

test("Update yt-dlp follows the update in the progress dialog and reports the new version", async () => {
  let updated = false;
  let progressAsks = 0;
  const { page, requests } = await openStubbedPage(browser, site.url, {
    "GET /tools": () =>
      json(
        updated
          ? {
              ...TOOLS_ALL_OK,
              ytdlp: {
                ...OLD_YTDLP,
                version: "2026.12.01",
                releaseDate: "2026-12-01",
                ageDays: 0,
                verdict: "ok",
                advice: null,
              },
            }
          : { ...TOOLS_ALL_OK, ytdlp: OLD_YTDLP },
      ),
    "POST /tools/yt-dlp/update": () => json({ taskId: "u-1" }),
    "GET /progress/u-1": () => {
      progressAsks++;
      return json(
        updated
          ? { status: "done", phase: "download", progress: 100, downloadId: null }
          : {
              status: "running",
              phase: "download",
              progress: 40,
              speed: "1.50MiB/s",
              downloaded: "1.2MiB",
              total: "3.0MiB",
              speedBytes: 1572864,
              downloadedBytes: 1258291,
              totalBytes: 3145728,
            },
      );
    },
  });
  await youTubeMode(page);
  await page.getByRole("button", { name: /^yt-dlp is 1382 days old/ }).click();
  await toolsDialog(page).getByRole("button", { name: "Update yt-dlp" }).click();

  const progress = page.getByRole("dialog", { name: "Harvelo — Download Progress" });
  await progress.getByText("Downloading... 40%").waitFor();
  await progress.getByText("Downloaded: 1.3 MB / 3.1 MB").waitFor();
  assert.equal(await toolsDialog(page).count(), 0);
  const start = requests.find((r) => r.path === "/tools/yt-dlp/update");
  assert.deepEqual([start.method, start.postData], ["POST", null]);

  const asksBefore = asks(requests).length;
  updated = true;
  await page.getByRole("status").getByText("yt-dlp was updated to version 2026.12.01.").waitFor();
  assert.equal(await page.getByRole("status").getAttribute("class"), "status status-success");
  assert.equal(await progress.count(), 0);
  assert.ok(asks(requests).length > asksBefore, "the tools were asked for again");
  assert.ok(progressAsks >= 2);
  // The warning no longer applies and has gone; focus is back on the footer's Tools link.
  assert.equal(await warningLine(page).count(), 0);
  await page.waitForFunction(() => document.activeElement?.textContent === "Tools");
  await page.context().close();
});

test("a refused update shows the service's detail in the dialog; a failed one the task's error", async () => {
  const state = { updating: false, refuse: true };
  const { page, requests } = await openStubbedPage(browser, site.url, {
    "GET /tools": () => json({ ...TOOLS_ALL_OK, ytdlp: OLD_YTDLP, updating: state.updating }),
    "POST /tools/yt-dlp/update": () => {
      if (!state.refuse) return json({ taskId: "u-2" });
      state.updating = true;
      return json({ detail: "An update of yt-dlp is already running." }, 409);
    },
    "GET /progress/u-2": () =>
      json({ status: "error", error: "yt-dlp could not be downloaded: no network." }),
  });
  const footerLink = page.getByRole("button", { name: "Tools", exact: true });
  await footerLink.click();
  const dialog = toolsDialog(page);
  await dialog.getByRole("button", { name: "Update yt-dlp" }).click();
  await dialog.getByRole("alert").getByText("An update of yt-dlp is already running.").waitFor();
  // The dialog asks again and shows the update that runs.
  const busy = dialog.getByRole("button", { name: "Updating yt-dlp..." });
  await busy.waitFor();
  assert.equal(await busy.isDisabled(), true);
  assert.equal(await page.getByRole("dialog").count(), 1, "no progress dialog");

  // Opened again once that update has ended, the refusal is gone.
  state.updating = false;
  state.refuse = false;
  await dialog.getByRole("button", { name: "✕ Close" }).click();
  await footerLink.click();
  const update = dialog.getByRole("button", { name: "Update yt-dlp" });
  await update.waitFor();
  assert.equal(await dialog.getByRole("alert").count(), 0);
  const asksBefore = asks(requests).length;
  await update.click();
  await page.getByRole("status").getByText("yt-dlp could not be downloaded: no network.").waitFor();
  assert.equal(await page.getByRole("status").getAttribute("class"), "status status-error");
  assert.equal(await page.getByRole("dialog").count(), 0);
  await until(() => asks(requests).length > asksBefore, "the tools to be asked for again");
  await page.context().close();
});
