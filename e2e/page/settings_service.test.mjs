// The Settings dialog in Debian's Chromium against the real harvelo-service, with the fake yt-dlp
// of the C++ tests: its video signedIn000 is sent only when yt-dlp is given a sign-in.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING } from "./real_service.mjs";

const COOKIES = "# Netscape HTTP Cookie File\n.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tsecret\n";

describe("settings against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let tmp;
  realServiceSuite("settings", { fakeYtDlp: true }, (started) => {
    ({ site, browser, tmp } = started);
  });

  test("a link that asks for a signed-in user works once a cookies file is chosen", async () => {
    const original = join(tmp, "cookies.txt");
    writeFileSync(original, COOKIES);
    const page = await openPage(browser, site.url);
    await page.getByRole("button", { name: /YouTube URL/ }).click();
    await page.getByLabel("YouTube video URL").fill("https://youtu.be/signedIn000");
    const convert = page.getByRole("button", { name: "Convert to MP3 →" });
    await convert.click();
    const status = page.getByRole("status");
    await status.filter({ hasText: /^YouTube asks for a signed-in user\./ }).waitFor();

    await page.getByRole("button", { name: "Use sign-in from..." }).click();
    const dialog = page.getByRole("dialog", { name: "Harvelo Settings" });
    await dialog.getByLabel("Use sign-in from").selectOption("file");
    const path = dialog.getByLabel("Cookies file");
    await path.fill(original);
    await path.press("Enter");
    const copy = join(tmp, "data/harvelo/private/cookies.txt");
    await page.waitForFunction(() => !document.querySelector("[role=alert]"));
    for (let i = 0; i < 100 && !existsSync(copy); i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(readFileSync(copy, "utf8"), COOKIES);
    const settings = JSON.parse(readFileSync(join(tmp, "config/harvelo/settings.json"), "utf8"));
    assert.equal(settings.cookiesFile, original);
    await dialog.getByRole("button", { name: "✕ Close" }).click();

    const download = page.waitForEvent("download", { timeout: 30_000 });
    await convert.click();
    await status.filter({ hasText: /^Audio saved to: Members only\.mp3$/ }).waitFor();
    await download;
    // yt-dlp wrote back to the copy; the user's own file is as it was.
    assert.notEqual(readFileSync(copy, "utf8"), COOKIES);
    assert.equal(readFileSync(original, "utf8"), COOKIES);
  });
});
