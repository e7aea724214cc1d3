// The "Even out loudness" check box in Debian's Chromium against the real harvelo-service and
// ffmpeg: where it is, that it starts off, and a conversion with it ticked.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";

import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING } from "./real_service.mjs";

/** Three seconds of a quiet tone, far below the loudness the service evens out to. */
function quietTone(dir) {
  const file = join(dir, "quiet.wav");
  execFileSync("ffmpeg", [
    ...["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3"],
    ...["-af", "volume=-20dB", file],
  ]);
  return file;
}

/** The integrated loudness in LUFS that ffmpeg's EBU R128 meter gives for `file`. */
function integratedLoudness(file) {
  const { stderr } = spawnSync(
    "ffmpeg",
    ["-hide_banner", "-nostats", "-i", file, "-af", "ebur128", "-f", "null", "-"],
    { encoding: "utf8" },
  );
  const summary = stderr.slice(stderr.lastIndexOf("Summary:"));
  return Number(/^\s+I:\s+(-?[\d.]+) LUFS$/m.exec(summary)?.[1]);
}

describe("evening out the loudness", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let tmp;
  realServiceSuite("loudness", {}, (started) => {
    ({ site, browser, tmp } = started);
  });

  test("the check box sits under the format, unticked, in both modes", async () => {
    const page = await openPage(browser, site.url);
    for (const mode of [/Upload File/, /YouTube URL/]) {
      await page.getByRole("button", { name: mode }).click();
      const box = page.getByRole("checkbox", { name: "Even out loudness" });
      assert.equal(await box.isVisible(), true);
      assert.equal(await box.isChecked(), false);
      // In the format's own field, just below its drop-down and lined up with it.
      const field = page.locator(".field", { has: page.locator("#format") });
      assert.equal(await field.getByRole("checkbox", { name: "Even out loudness" }).count(), 1);
      const select = await page.locator("#format").boundingBox();
      const label = await page.locator(".check", { has: box }).boundingBox();
      assert.ok(label.y >= select.y + select.height, "below the drop-down");
      assert.ok(label.y - (select.y + select.height) < 40, "right under the drop-down");
      assert.ok(Math.abs(label.x - select.x) <= 1, "lined up with the drop-down");
    }
    await page.context().close();
  });

  test("a conversion with the box ticked gives an MP3 at −14 LUFS", async () => {
    const source = quietTone(tmp);
    assert.ok(integratedLoudness(source) < -30, "the source is quiet");
    const page = await openPage(browser, site.url);
    await page.getByTestId("file-input").setInputFiles(source);
    await page.getByRole("checkbox", { name: "Even out loudness" }).check();
    const download = page.waitForEvent("download", { timeout: 30_000 });
    await page.getByRole("button", { name: "Convert to MP3 →" }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), "quiet.mp3");
    // Evened out: what the service was sent is seen in what it made.
    const loudness = integratedLoudness(await file.path());
    assert.ok(Math.abs(loudness + 14) <= 1, `${loudness} LUFS`);
    await page.getByText("File saved to: quiet.mp3").waitFor();
    await page.context().close();
  });
});
