// The video-link flows in Debian's Chromium against a stand-in for the service's link routes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import {
  assertStatusScrolledIntoView,
  formFields,
  json,
  openPage,
  pageSuite,
  REPO,
  scrollToTop,
  stubService,
} from "./helpers.mjs";

const LINK = "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1?x=1";
const INFO = {
  videoId: "dQw4w9WgXcQ",
  title: "A title",
  channelTitle: "A channel",
  thumbnail: "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg",
};

// A 1-by-1 PNG, the thumbnail that loads.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

async function linkPage(routes, options) {
  const page = await openPage(browser, site.url, options);
  const requests = await stubService(page, routes);
  await page.getByRole("button", { name: /YouTube URL/ }).click();
  return { page, requests };
}

const status = (page) => page.getByRole("status").innerText();

test("a lookup sends the whole link and shows the video; a broken thumbnail leaves a box of its size", async () => {
  const BROKEN = "https://i.ytimg.com/vi/broken/hqdefault.jpg";
  let lookups = 0;
  const { page, requests } = await linkPage({
    "GET /youtube/info": () => json(++lookups === 1 ? INFO : { ...INFO, thumbnail: BROKEN }),
  });
  await page
    .context()
    .route("https://i.ytimg.com/**", (route) =>
      route.request().url() === BROKEN
        ? route.fulfill({ status: 404 })
        : route.fulfill({ status: 200, contentType: "image/png", body: PIXEL }),
    );
  const lookUp = async () => {
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    await page.getByText("Video information loaded successfully.").waitFor();
  };
  const place = (locator) =>
    locator.evaluate((el) => {
      const { x, width, height } = el.getBoundingClientRect();
      const text = el.nextElementSibling.getBoundingClientRect();
      return { x, width, height, textX: text.x };
    });
  await page.getByLabel("YouTube video URL").fill(`  ${LINK}  `);
  await lookUp();
  assert.equal(requests[0].url.searchParams.get("url"), LINK);
  assert.equal(await page.getByText("Channel: A channel").isVisible(), true);
  assert.equal(await page.getByText("Video ID: dQw4w9WgXcQ").isVisible(), true);
  const thumbnail = page.getByRole("img", { name: "Video thumbnail" });
  await thumbnail.evaluate((img) => img.decode());
  const loaded = await place(thumbnail);

  await lookUp();
  await thumbnail.waitFor({ state: "detached" });
  const placeholder = page.getByTestId("thumbnail-placeholder");
  assert.deepEqual(await place(placeholder), loaded);
  assert.equal(await page.getByText("Channel: A channel").isVisible(), true);
  await page.context().close();
});

test("at the window's default size the convert button shows without scrolling, in either mode", async () => {
  const config = readFileSync(join(REPO, "app/config.cpp"), "utf8");
  const viewport = {
    width: Number(config.match(/\.width = (\d+)/)[1]),
    height: Number(config.match(/\.height = (\d+)/)[1]),
  };
  const page = await openPage(browser, site.url, { viewport });
  for (const mode of [/Upload File/, /YouTube URL/]) {
    await page.getByRole("button", { name: mode }).click();
    const { bottom, scrollY } = await page
      .getByRole("button", { name: "Convert to MP3 →" })
      .evaluate((el) => ({ bottom: el.getBoundingClientRect().bottom, scrollY: window.scrollY }));
    assert.equal(scrollY, 0);
    assert.ok(bottom <= viewport.height, `${mode}: the button ends at ${bottom} px`);
  }
  await page.context().close();
});

test("a refused lookup shows the service's detail; an unreachable service the page's one text for that", async () => {
  let refuse = true;
  const { page } = await linkPage({
    "GET /youtube/info": () =>
      refuse ? json({ detail: "Please provide a valid YouTube video URL." }, 400) : "abort",
  });
  await page.getByLabel("YouTube video URL").fill("https://example.com/");
  await page.getByRole("button", { name: "Look Up Video Info" }).click();
  await page.getByText("Please provide a valid YouTube video URL.").waitFor();
  refuse = false;
  await page.getByRole("button", { name: "Look Up Video Info" }).click();
  await page.getByText("Could not connect to the local service. Please restart the app.").waitFor();
  await page.context().close();
});

test("a link that names no video goes to the service, whose refusal is scrolled into view", async (t) => {
  const INVALID = "Please provide a valid YouTube video URL.";
  const { page, requests } = await linkPage({
    "GET /youtube/info": () => json({ detail: INVALID }, 400),
    "POST /youtube/convert": () => json({ detail: INVALID }, 400),
  });
  const field = page.getByLabel("YouTube video URL");
  const lookupUrl = (request) => request.url.searchParams.get("url");
  const formUrl = (request) => formFields(request.postData).url;
  const ways = [
    ["Enter in the field", () => field.press("Enter"), "/youtube/info", lookupUrl],
    [
      "Look Up Video Info",
      () => page.getByRole("button", { name: "Look Up Video Info" }).click(),
      "/youtube/info",
      lookupUrl,
    ],
    [
      "Convert to MP3 →",
      () => page.getByRole("button", { name: "Convert to MP3 →" }).click(),
      "/youtube/convert",
      formUrl,
    ],
  ];
  for (const [way, send, path, sentLink] of ways) {
    await t.test(way, async () => {
      await field.fill(" youtu.be/Ab3_dE-fG9 ");
      // A change of bit rate empties the status line, so that the message read is new.
      await page.locator("#bitrate").selectOption("128");
      await page.locator("#bitrate").selectOption("192");
      await scrollToTop(page);
      requests.length = 0;
      await send();
      await page.getByRole("status").getByText(INVALID).waitFor();
      assert.deepEqual(
        requests.map((r) => [r.path, sentLink(r)]),
        [[path, "youtu.be/Ab3_dE-fG9"]],
      );
      assert.equal(await status(page), INVALID);
      await assertStatusScrolledIntoView(page);
    });
  }
  await page.context().close();
});

test("an MP4 at the first listed resolution is downloaded by the browser as youtube-video.mp4", async () => {
  const { page, requests } = await linkPage({
    "GET /youtube/info": () => json(INFO),
    "GET /youtube/formats": () =>
      json({
        formats: [
          { filesize: 47500000, format_id: "137", resolution: "1080p" },
          { filesize: 0, format_id: "18", resolution: "360p" },
        ],
        title: "A title",
        videoId: "dQw4w9WgXcQ",
      }),
    "POST /youtube/download-video": () => json({ taskId: "t-9" }),
    "GET /progress/t-9": () =>
      json({
        status: "done",
        phase: "download",
        progress: 100,
        downloadId: "d-9",
      }),
    "GET /download/d-9": () => ({
      status: 200,
      contentType: "application/octet-stream",
      body: "MP4 bytes",
    }),
  });
  await page.getByLabel("YouTube video URL").fill(LINK);
  await page.getByRole("button", { name: "Look Up Video Info" }).click();
  await page.getByRole("button", { name: "📺 Download as MP4" }).click();
  // The list shows once the resolutions have arrived.
  const list = page.getByRole("combobox", { name: "Video resolution" });
  await list.waitFor();
  assert.deepEqual(await list.locator("option").allInnerTexts(), ["1080p — 45.3 MB", "360p"]);

  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Download MP4 ↓" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "youtube-video.mp4");
  assert.equal(await readFile(await file.path(), "utf8"), "MP4 bytes");
  await page.getByText("Video saved to: youtube-video.mp4").waitFor();

  const start = requests.find((r) => r.path === "/youtube/download-video");
  assert.deepEqual(formFields(start.postData), { url: LINK, format_id: "137" });
  assert.equal(requests.filter((r) => r.path === "/download/d-9").length, 1);
  await page.context().close();
});

test("audio from a link is saved through the window's save dialog at the path it answers", async () => {
  const path = "/home/jo/Musik/Grüße (live).ogg";
  const { page, requests } = await linkPage(
    {
      "POST /youtube/convert": () => json({ taskId: "t-4" }),
      "GET /progress/t-4": () =>
        json({
          status: "done",
          phase: "convert",
          progress: 100,
          downloadId: "d-4",
        }),
      "POST /save": () => json({ path, saved: true }),
    },
    { desktop: { answer: path } },
  );
  await page.getByLabel("YouTube video URL").fill(` ${LINK}\t`);
  await page.locator("#format").selectOption("ogg");
  await page.getByRole("button", { name: "Convert to OGG →" }).click();
  await page.getByText(`Audio saved to: ${path}`).waitFor();

  const start = requests.find((r) => r.path === "/youtube/convert");
  assert.deepEqual(formFields(start.postData), {
    url: LINK,
    format: "ogg",
    bitrate: "192",
  });
  assert.deepEqual(await page.evaluate(() => window.__bridgeCalls), [
    {
      command: "plugin:dialog|save",
      args: {
        options: {
          defaultPath: "youtube-audio.ogg",
          filters: [{ name: "File", extensions: ["ogg"] }],
        },
      },
      options: null,
    },
  ]);
  const save = requests.find((r) => r.path === "/save");
  assert.deepEqual(JSON.parse(save.postData), { downloadId: "d-4", path });
  await page.context().close();
});

test("cancelling the save dialog sends no save and says so", async () => {
  const { page, requests } = await linkPage(
    {
      "POST /youtube/convert": () => json({ taskId: "t-5" }),
      "GET /progress/t-5": () => json({ status: "done", downloadId: "d-5" }),
    },
    { desktop: { answer: null } },
  );
  await page.getByLabel("YouTube video URL").fill(LINK);
  await page.getByRole("button", { name: "Convert to MP3 →" }).click();
  await page.getByText("Save cancelled.").waitFor();
  assert.equal(await status(page), "Save cancelled.");
  assert.equal(requests.filter((r) => r.path === "/save").length, 0);
  await page.context().close();
});
