// A page of another site, open in Debian's Chromium beside a running service: its images,
// scripts, forms and fetches reach the loopback address without a preflight, and the service,
// which they cannot show the token to, starts nothing for them.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, SERVICE, servePage, tempDir } from "./helpers.mjs";
import {
  assertServiceRunning,
  installFakeYtDlp,
  SERVICE_MISSING,
  serviceLeftovers,
  startService,
} from "./real_service.mjs";

/** A page of its own origin, which posts a file to the service as soon as it is asked. */
async function serveForeignPage() {
  const server = createServer((_, response) => {
    response.setHeader("content-type", "text/html");
    response.end("<!doctype html><title>elsewhere</title>");
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

describe("a page of another origin", { skip: SERVICE_MISSING }, () => {
  let site;
  let foreign;
  let browser;
  let service;
  let tmp;

  before(async () => {
    tmp = tempDir("harvelo-foreign-e2e-");
    site = await servePage();
    foreign = await serveForeignPage();
    installFakeYtDlp(tmp);
    service = await startService(site.origin, {
      cwd: tmp,
      env: { FAKE_YTDLP_LOG: join(tmp, "yt-dlp.log") },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await service?.stop();
    await foreign?.close();
    await site?.close();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  test("posts a multipart /convert that starts no task and writes nothing", async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(foreign.url);
    const sent = await page.evaluate(async (service) => {
      // One second of 8 kHz mono silence as a WAV file, which converts fine.
      const samples = 8000;
      const wav = new DataView(new ArrayBuffer(44 + samples * 2));
      const text = (at, word) => [...word].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
      text(0, "RIFF");
      wav.setUint32(4, 36 + samples * 2, true);
      text(8, "WAVEfmt ");
      wav.setUint32(16, 16, true); // format chunk size
      wav.setUint16(20, 1, true); // PCM
      wav.setUint16(22, 1, true); // mono
      wav.setUint32(24, 8000, true);
      wav.setUint32(28, 16000, true);
      wav.setUint16(32, 2, true);
      wav.setUint16(34, 16, true);
      text(36, "data");
      wav.setUint32(40, samples * 2, true);
      const form = new FormData();
      form.append("format", "flac");
      form.append("file", new Blob([wav.buffer]), "silence.wav");
      // A "simple" request: the browser sends it without asking first, and hides the answer.
      await fetch(`${service}/convert`, { method: "POST", body: form, mode: "no-cors" });
      return true;
    }, SERVICE);
    assert.equal(sent, true);
    // Time enough for a conversion of one second to be staged, had one started.
    await new Promise((ok) => setTimeout(ok, 2000));
    assertServiceRunning(service);
    assert.deepEqual(serviceLeftovers(tmp), []);
    assert.match(service.output, /listening/);
    await page.context().close();
  });

  test("loads images and scripts, submits forms and fetches that start no yt-dlp", async () => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(foreign.url);
    await page.evaluate(async (service) => {
      const link = encodeURIComponent("https://www.youtube.com/watch?v=Ab3_dE-fG9h");
      const loaded = [];
      const add = (tag, attributes) => {
        const element = Object.assign(document.createElement(tag), attributes);
        loaded.push(new Promise((done) => (element.onload = element.onerror = done)));
        document.body.append(element);
        return element;
      };
      for (let i = 0; i < 20; i++) {
        add("img", { src: `${service}/youtube/info?url=${link}&n=${i}` });
        add("script", { src: `${service}/youtube/formats?url=${link}&n=${i}` });
      }
      add("iframe", { name: "sink" });
      const form = Object.assign(document.createElement("form"), {
        method: "POST",
        action: `${service}/youtube/convert`,
        enctype: "multipart/form-data",
        target: "sink",
      });
      form.append(Object.assign(document.createElement("input"), { name: "url", value: link }));
      document.body.append(form);
      form.submit();
      const tries = [
        fetch(`${service}/youtube/info?url=${link}`, { mode: "no-cors" }),
        fetch(`${service}/tools/yt-dlp/update`, { method: "POST", mode: "no-cors" }),
        fetch(`${service}/youtube/info?url=${link}`, { headers: { Authorization: "Bearer x" } }),
      ];
      await Promise.allSettled([...loaded, ...tries]);
    }, SERVICE);
    await new Promise((ok) => setTimeout(ok, 2000));
    assertServiceRunning(service);
    // The service's own check of the tool at start is the only run allowed.
    const log = join(tmp, "yt-dlp.log");
    const runs = existsSync(log) ? readFileSync(log, "utf8").trim().split("\n") : [];
    assert.deepEqual(
      runs.filter((line) => line !== '["--version"]'),
      [],
    );
    assert.deepEqual(serviceLeftovers(tmp), []);
    await page.context().close();
  });
});
