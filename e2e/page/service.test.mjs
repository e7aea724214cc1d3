// The local-file flow in Debian's Chromium against the real harvelo-service and ffmpeg. The
// service runs on its fixed port 18080 and allows the test page's origin through its test seam.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFile, readFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage, SERVICE, serviceFetch, serviceRequests } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING } from "./real_service.mjs";

function tone(dir, seconds) {
  const file = join(dir, `tone-${seconds}s.wav`);
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=440:duration=${seconds}`,
    file,
  ]);
  return file;
}

function isMp3(bytes) {
  return (
    bytes.length > 1000 &&
    (bytes.subarray(0, 3).toString() === "ID3" || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0))
  );
}

describe("against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let tmp;
  let shortWav;
  realServiceSuite("page", {}, (started) => {
    ({ site, browser, tmp } = started);
    shortWav = tone(tmp, 2);
  });

  test("a WAV becomes an MP3 that the browser downloads under the WAV's own name", async () => {
    // The service offers the source's name with the new extension, made safe for any disk.
    const song = join(tmp, "Mein Lied: Live.wav");
    await copyFile(shortWav, song);
    const page = await openPage(browser, site.url);
    await page.getByTestId("file-input").setInputFiles(song);
    const download = page.waitForEvent("download", { timeout: 30_000 });
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    await page.getByRole("dialog", { name: "Harvelo — Conversion Progress" }).waitFor();
    const file = await download;
    assert.equal(file.suggestedFilename(), "Mein Lied_ Live.mp3");
    assert.ok(isMp3(await readFile(await file.path())), "the download is an MP3");
    await page.getByText("File saved to: Mein Lied_ Live.mp3").waitFor();
    await page.context().close();
  });

  test("inside the window the MP3 lands at the path the save dialog answers", async () => {
    const path = join(tmp, "new folder", "Grüße aus Köln.mp3");
    const page = await openPage(browser, site.url, {
      desktop: { answer: path },
    });
    await page.getByTestId("file-input").setInputFiles(shortWav);
    await page.locator("#bitrate").selectOption("320");
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    await page.getByText(`File saved to: ${path}`).waitFor({ timeout: 30_000 });
    assert.ok(isMp3(await readFile(path)), "the saved file is an MP3");
    // The next save proposes the folder of this one.
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    await page.waitForFunction(() => window.__bridgeCalls.length === 2, null, { timeout: 30_000 });
    const calls = await page.evaluate(() => window.__bridgeCalls);
    assert.deepEqual(
      calls.map((c) => c.args.options),
      [
        {
          defaultPath: "tone-2s.mp3",
          filters: [{ name: "File", extensions: ["mp3"] }],
        },
        {
          defaultPath: join(tmp, "new folder", "tone-2s.mp3"),
          filters: [{ name: "File", extensions: ["mp3"] }],
        },
      ],
    );
    await page.context().close();
  });

  test("an empty file is refused before any request", async () => {
    const page = await openPage(browser, site.url);
    const requests = serviceRequests(page);
    await page.getByTestId("file-input").setInputFiles({
      name: "empty.wav",
      mimeType: "audio/wav",
      buffer: Buffer.alloc(0),
    });
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    await page.getByText("The selected file is empty.").waitFor();
    assert.deepEqual(requests, []);
    await page.context().close();
  });

  test("the service's refusal shows its detail", async () => {
    const page = await openPage(browser, site.url);
    await page.getByTestId("file-input").setInputFiles(shortWav);
    // A bit rate the page never offers, to have the service refuse the upload.
    await page
      .locator("#bitrate option")
      .first()
      .evaluate((option) => (option.value = "999"));
    await page.locator("#bitrate").selectOption("999");
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    await page.getByText("Unsupported MP3 bitrate. Choose 128, 192, or 320 kbps.").waitFor();
    assert.equal(await page.getByRole("status").getAttribute("class"), "status status-error");
    await page.context().close();
  });

  test("cancel during a conversion says so, closes the dialog, aborts once and delivers nothing", async () => {
    const page = await openPage(browser, site.url);
    const requests = serviceRequests(page);
    let downloads = 0;
    page.on("download", () => downloads++);
    const started = page.waitForResponse((r) => r.url() === `${SERVICE}/convert`);
    await page.getByTestId("file-input").setInputFiles(tone(tmp, 60));
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    const { taskId } = await (await started).json();
    await page.getByRole("dialog").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Conversion cancelled.").waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await page.getByRole("status").getAttribute("class"), "status status-info");

    // Whether the service stops the conversion ("cancelled") or lets it run to its end ("done"
    // or "error"), the page must not pick its result up nor say anything else.
    for (let ended = false; !ended; await new Promise((r) => setTimeout(r, 200))) {
      ended = (await (await serviceFetch(`/progress/${taskId}`)).json()).status !== "running";
    }
    await page.waitForTimeout(1000);
    assert.equal(downloads, 0);
    assert.equal(await page.getByRole("status").innerText(), "Conversion cancelled.");
    assert.deepEqual(
      requests.filter((r) => r.startsWith("POST /abort/")),
      [`POST /abort/${taskId}`],
    );
    await page.context().close();
  });
});
