// The Tools dialog and the update of yt-dlp in Debian's Chromium against the real
// harvelo-service, whose yt-dlp is an old stand-in and whose release address is a server of the
// test's own: a release with a wrong sum changes nothing, a good one becomes the service's
// yt-dlp and the page's warning goes. "Install Deno" installs the Deno of a release zip.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { chmodSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, servePage, serviceFetch, tempDir } from "./helpers.mjs";
import { FAKE_YTDLP, SERVICE_MISSING, startService, userToolPath } from "./real_service.mjs";

const NEW_YTDLP = readFileSync(FAKE_YTDLP);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
// The fake tells today's date as its version, as a current release would.
const today = new Date().toISOString().slice(0, 10).replaceAll("-", ".");

const DENO_ASSET = `deno-${process.arch === "arm64" ? "aarch64" : "x86_64"}-unknown-linux-gnu.zip`;

/** A release zip holding a stand-in deno that answers --version, made with python3's zipfile. */
function denoZip(tmp) {
  const zip = join(tmp, DENO_ASSET);
  const script = "#!/bin/sh\necho 'deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)'\n";
  execFileSync("python3", [
    "-c",
    "import sys, zipfile\n" +
      "info = zipfile.ZipInfo('deno')\n" +
      "info.external_attr = 0o100755 << 16\n" +
      "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr(info, sys.argv[2])\n",
    zip,
    script,
  ]);
  return readFileSync(zip);
}

/**
 * Serves /good/ and /bad-sum/ releases of the fake yt-dlp with their SHA2-256SUMS, and /deno/
 * with Deno's release zip and its sum.
 */
async function serveReleases(deno) {
  const sums = {
    good: `${sha256(NEW_YTDLP)}  yt-dlp\n`,
    "bad-sum": `${"0".repeat(64)}  yt-dlp\n`,
  };
  const server = createServer((req, res) => {
    const [, release, name] = req.url.split("/");
    if (release === "deno" && name === DENO_ASSET) return res.writeHead(200).end(deno);
    if (release === "deno" && name === `${DENO_ASSET}.sha256sum`) {
      return res.writeHead(200).end(`${sha256(deno)}  ${DENO_ASSET}\n`);
    }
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

async function startWithRelease(site, tmp, address, denoAddress = "") {
  return startService(site.origin, {
    cwd: tmp,
    env: { HARVELO_YTDLP_RELEASE_URL: address, HARVELO_DENO_RELEASE_URL: denoAddress },
  });
}

describe("the tools against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let releases;
  let tmp;
  let oldYtdlp;

  before(async () => {
    tmp = tempDir("harvelo-tools-e2e-");
    oldYtdlp = userToolPath(tmp, "yt-dlp");
    // The yt-dlp the service finds first: old, and good for nothing else.
    writeFileSync(oldYtdlp, '#!/bin/sh\n[ "$1" = --version ] && echo 2023.03.04\n');
    chmodSync(oldYtdlp, 0o755);
    site = await servePage();
    releases = await serveReleases(denoZip(tmp));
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
      assert.equal(tools.ytdlp.path, oldYtdlp);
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
      const installed = oldYtdlp;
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

  test("Install Deno puts the release's Deno in place and the dialog offers its update", async () => {
    const service = await startWithRelease(
      site,
      tmp,
      releases.address("good"),
      releases.address("deno"),
    );
    try {
      const page = await openPage(browser, site.url);
      await page.getByRole("button", { name: "Tools", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Harvelo Tools" });
      await dialog.getByRole("button", { name: "Install Deno" }).click();
      await page
        .getByRole("status")
        .filter({ hasText: "Deno was installed: version 2.1.4." })
        .waitFor({ timeout: 20_000 });
      const installed = join(tmp, "data/harvelo/tools/deno");
      assert.equal(statSync(installed).mode & 0o777, 0o755);
      const tools = await (await serviceFetch(`/tools`)).json();
      assert.equal(tools.runtimes[0].path, installed);
      assert.equal(tools.runtimes[0].installed, true);

      await page.getByRole("button", { name: "Tools", exact: true }).click();
      await dialog.getByText(installed, { exact: true }).waitFor();
      assert.ok(await dialog.getByRole("button", { name: "Update Deno" }).isEnabled());
      await page.context().close();
    } finally {
      await service.stop();
    }
  });
});
