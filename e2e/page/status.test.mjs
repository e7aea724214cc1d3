// Where the file flow's messages show, in Debian's Chromium at the window's size of 1200 by 800:
// the status line lies below the fold there, and each message is scrolled into view when it
// shows, even when the user had scrolled away meanwhile. The service is a stand-in.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  assertStatusScrolledIntoView,
  json,
  openPage,
  pageSuite,
  scrollToTop,
  stubService,
} from "./helpers.mjs";

const FAILED =
  "Conversion failed. Please upload a supported audio or video file containing an audio track.";

const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

test("each message of the file flow is scrolled into view when it shows", async (t) => {
  const page = await openPage(browser, site.url);
  const accepted = () => json({ taskId: "t-1" });
  const running = () => json({ status: "running", phase: "convert", progress: 40 });
  let upload = accepted;
  let progress = running;
  let releaseUpload;
  await stubService(page, {
    "POST /convert": () => upload(),
    "GET /progress/t-1": () => progress(),
    "POST /abort/t-1": () => json({ aborted: true }),
    "GET /download/d-1": () => ({ status: 200, contentType: "audio/mpeg", body: "mp3" }),
  });

  const choose = (bytes) =>
    page.getByTestId("file-input").setInputFiles({
      name: "a.wav",
      mimeType: "audio/wav",
      buffer: Buffer.alloc(bytes),
    });
  const convert = () => page.getByRole("button", { name: "Convert to MP3 →" }).click();
  const dialog = page.getByRole("dialog", { name: "Harvelo — Conversion Progress" });
  // The task's end comes while the user looks at the top of the page behind the dialog.
  const endTaskWith = async (end) => {
    await dialog.getByText("Converting... 40%").waitFor();
    await scrollToTop(page);
    await end();
  };

  const steps = [
    ["no file chosen", convert, "Please choose an audio or video file first."],
    [
      "an empty file",
      async () => {
        await choose(0);
        await convert();
      },
      "The selected file is empty.",
    ],
    [
      "the upload under way",
      async () => {
        await choose(64);
        const answer = new Promise((resolve) => (releaseUpload = resolve));
        upload = () => answer;
        await convert();
      },
      "Converting your file. Please wait...",
    ],
    [
      "the upload refused",
      () => releaseUpload(json({ detail: "Unsupported output format." }, 400)),
      "Unsupported output format.",
    ],
    [
      "a failed task",
      async () => {
        upload = accepted;
        await convert();
        await endTaskWith(() => (progress = () => json({ status: "error", error: FAILED })));
      },
      FAILED,
    ],
    [
      "a cancelled task",
      async () => {
        progress = running;
        await convert();
        await endTaskWith(() => dialog.getByRole("button", { name: "Cancel" }).click());
      },
      "Conversion cancelled.",
    ],
    [
      "a delivered file",
      async () => {
        progress = running;
        await convert();
        await endTaskWith(
          () => (progress = () => json({ status: "done", phase: "convert", downloadId: "d-1" })),
        );
      },
      "File saved to: converted.mp3",
    ],
    [
      "a service that cannot be reached",
      async () => {
        upload = () => "abort";
        await convert();
      },
      "Could not connect to the local service. Please restart the app.",
    ],
  ];

  for (const [name, act, message] of steps) {
    await t.test(name, async () => {
      await scrollToTop(page);
      await act();
      await page
        .getByRole("status")
        .filter({ hasText: exactly(message) })
        .waitFor();
      await assertStatusScrolledIntoView(page);
    });
  }
  await page.context().close();
});
