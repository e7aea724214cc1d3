// Takes the page's screenshots for a look by eye: node page/screenshots.mjs [folder]
// Both window sizes, both modes, the progress dialog open, the Tools dialog and the link
// panel's warning about the tools; the service is a stand-in.
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import {
  json,
  launchBrowser,
  openPage,
  openStubbedPage,
  servePage,
  stubService,
  TOOLS_MIXED,
} from "./helpers.mjs";

const out = resolve(process.argv[2] ?? "/tmp/harvelo-screenshots");
mkdirSync(out, { recursive: true });

const THUMBNAIL =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="480" height="270"><rect width="480" height="270" fill="#334"/><circle cx="240" cy="135" r="50" fill="#e33"/></svg>',
  );

const site = await servePage();
const browser = await launchBrowser();
try {
  for (const viewport of [
    { width: 1200, height: 800 },
    { width: 900, height: 640 },
  ]) {
    const tag = `${viewport.width}x${viewport.height}`;
    const page = await openPage(browser, site.url, { viewport });
    await stubService(page, {
      "GET /youtube/info": () =>
        json({
          videoId: "dQw4w9WgXcQ",
          title: "A long video title that wraps onto a second line of the column",
          channelTitle: "Some Channel",
          thumbnail: THUMBNAIL,
        }),
      "GET /youtube/formats": () =>
        json({
          formats: [
            { filesize: 47500000, format_id: "137", resolution: "1080p" },
            { filesize: 0, format_id: "18", resolution: "360p" },
          ],
          title: "t",
          videoId: "dQw4w9WgXcQ",
        }),
      "POST /convert": () => json({ taskId: "t-1" }),
      "POST /youtube/download-video": () => json({ taskId: "t-2" }),
      "GET /progress/t-1": () =>
        json({ status: "running", phase: "convert", progress: 42, eta: "7" }),
      "GET /progress/t-2": () =>
        json({
          status: "running",
          phase: "download",
          progress: 63.4,
          speedBytes: 2_422_210,
          downloadedBytes: 13_002_342,
          totalBytes: 20_499_661,
          eta: "3",
        }),
    });
    await page.screenshot({ path: join(out, `upload-${tag}.png`) });
    await page.screenshot({
      path: join(out, `upload-full-${tag}.png`),
      fullPage: true,
    });

    await page.getByTestId("file-input").setInputFiles({
      name: "a-rather-long-recording-name-from-the-field.wav",
      mimeType: "audio/wav",
      buffer: Buffer.alloc(5_300_000),
    });
    await page.getByRole("button", { name: /Convert to MP3/ }).click();
    await page.getByRole("dialog").waitFor();
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(out, `progress-convert-${tag}.png`) });
    await page.getByRole("button", { name: "Cancel" }).click();

    await page.getByRole("button", { name: /YouTube URL/ }).click();
    await page.getByLabel("YouTube video URL").fill("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    await page.getByRole("button", { name: "📺 Download as MP4" }).click();
    await page.getByRole("button", { name: "Download MP4 ↓" }).waitFor();
    await page.screenshot({ path: join(out, `link-${tag}.png`) });
    await page.screenshot({
      path: join(out, `link-full-${tag}.png`),
      fullPage: true,
    });
    await page.getByRole("button", { name: "Download MP4 ↓" }).click();
    await page.getByRole("dialog").waitFor();
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(out, `progress-download-${tag}.png`) });
    await page.close();
  }
  const page = await openPage(browser, site.url, {
    consent: false,
    waitSplash: false,
  });
  await page.waitForTimeout(2500);
  await page.screenshot({ path: join(out, "splash.png") });
  await page.getByTestId("splash").waitFor({ state: "detached" });
  await page.screenshot({ path: join(out, "consent.png") });
  await page.getByRole("button", { name: "I Agree — Continue" }).click();
  await page.getByRole("button", { name: "Terms of Use" }).click();
  await page.screenshot({ path: join(out, "terms.png") });

  // An ffmpeg without MP3, a yt-dlp of 2023 and one runtime too old of two.
  const tools = await openStubbedPage(browser, site.url, {
    "GET /tools": () => json(TOOLS_MIXED),
  });
  await tools.page.getByRole("button", { name: /YouTube URL/ }).click();
  await tools.page.locator("#tools-warning").waitFor();
  await tools.page.screenshot({ path: join(out, "tools-warning.png") });
  await tools.page.locator("#tools-warning").click();
  await tools.page.getByRole("heading", { name: "JavaScript runtime" }).waitFor();
  await tools.page.screenshot({ path: join(out, "tools.png") });
  console.log(`screenshots in ${out}`);
} finally {
  await browser.close();
  await site.close();
}
