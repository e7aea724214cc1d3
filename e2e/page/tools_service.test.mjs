// The Tools dialog and the update of yt-dlp in Debian's Chromium against the real
// harvelo-service, whose yt-dlp is an old stand-in and whose release address is a server of the
// test's own: a release with a wrong sum changes nothing, a good one becomes the service's
// yt-dlp and the page's warning goes.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, servePage, serviceFetch, tempDir } from "./helpers.mjs";
import { FAKE_YTDLP, SERVICE_MISSING, startService } from "./real_service.mjs";

const NEW_YTDLP = readFileSync(FAKE_YTDLP);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
// The fake tells today's date as its version, as a current release would.
const today = new Date().toISOString().slice(0, 10).replaceAll("-", ".");

/** Serves /good/ and /bad-sum/ releases of the fake yt-dlp with their SHA2-256SUMS. */
async function serveReleases() {
  const sums = {
    good: `${sha256(NEW_YTDLP)}  yt-dlp\n`,
    "bad-sum": `${"0".repeat(64)}  yt-dlp\n`,
  };
  const server = createServer((req, res) => {
    const [, release, name] = req.url.split("/");
    if (!(release in sums) || !["yt-dlp", "SHA2-256SUMS"].includes(name)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200).end(name === "yt-dlp" ? NEW_YTDLP : sums[release]);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    address: (release) => `http://127.0.0.1:${server.address().port}/${release}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

async function startWithRelease(site, tmp, address) {
  return startService(site.origin, {
    cwd: tmp,
    env: { HARVELO_YTDLP_RELEASE_URL: address },
  });
}

describe("the tools against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let releases;
  let tmp;

  before(async () => {
    tmp = tempDir("harvelo-tools-e2e-");
    // The yt-dlp the service finds in its working folder: old, and good for nothing else.
    writeFileSync(join(tmp, "yt-dlp"), '#!/bin/sh\n[ "$1" = --version ] && echo 2023.03.04\n');
    chmodSync(join(tmp, "yt-dlp"), 0o755);
    site = await servePage();
    releases = await serveReleases();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await releases?.close();
    await site?.close();
  });

  async function toolsPage() {
    const page = await openPage(browser, site.url);
    await page.getByRole("button", { name: /YouTube URL/ }).click();
    return page;
  }

  async function updateFromDialog(page) {
    await page.getByRole("button", { name: /yt-dlp is \d+ days old/ }).click();
    const dialog = page.getByRole("dialog", { name: "Harvelo Tools" });
    await dialog.getByText("2023.03.04", { exact: true }).waitFor();
    await dialog.getByRole("button", { name: "Update yt-dlp" }).click();
  }

  test("a release whose sum does not match changes nothing and says why", async () => {
    const service = await startWithRelease(site, tmp, releases.address("bad-sum"));
    try {
      const page = await toolsPage();
      await updateFromDialog(page);
      await page
        .getByRole("status")
        .filter({ hasText: "does not match its published SHA-256 sum; nothing was changed." })
        .waitFor({ timeout: 20_000 });
      const tools = await (await serviceFetch(`/tools`)).json();
      assert.equal(tools.ytdlp.path, join(tmp, "yt-dlp"));
      assert.equal(tools.ytdlp.verdict, "old");
      assert.ok(await page.getByRole("button", { name: /yt-dlp is \d+ days old/ }).isVisible());
      await page.context().close();
    } finally {
      await service.stop();
    }
  });

  test("a good release becomes the service's yt-dlp and the warning goes", async () => {
    const service = await startWithRelease(site, tmp, releases.address("good"));
    try {
      const page = await toolsPage();
      await updateFromDialog(page);
      await page
        .getByRole("status")
        .filter({ hasText: `yt-dlp was updated to version ${today}.` })
        .waitFor({ timeout: 20_000 });
      await page.getByRole("button", { name: /yt-dlp is \d+ days old/ }).waitFor({
        state: "detached",
      });
      const installed = join(tmp, "data/harvelo/tools/yt-dlp");
      const tools = await (await serviceFetch(`/tools`)).json();
      assert.equal(tools.ytdlp.path, installed);
      assert.equal(tools.ytdlp.verdict, "ok");
      assert.deepEqual(readFileSync(installed), NEW_YTDLP);
      assert.equal(statSync(installed).mode & 0o777, 0o755);
      await page.context().close();
    } finally {
      await service.stop();
    }
  });
});
