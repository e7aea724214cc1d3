// The page's overlays and keyboard use in Debian's Chromium; the service is a stand-in.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  json,
  launchBrowser,
  openPage,
  pageSuite,
  seriousViolations,
  stubService,
  TOOLS_ALL_OK,
} from "./helpers.mjs";

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

test("the document's markup holds the start state before any script runs", async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(site.url);
  const splash = page.getByTestId("splash");
  assert.equal(await splash.isVisible(), true);
  assert.equal(await splash.getByText("0%").isVisible(), true);
  assert.equal(await page.locator("#format").inputValue(), "mp3");
  assert.equal(await page.locator("#bitrate").inputValue(), "192");
  assert.equal(
    await page.locator("button[aria-pressed=true]").innerText(),
    "↑\nUpload File\nSelect a file",
  );
  await context.close();
});

test("the splash shows 0 % in its first frame, even a late one, and is gone 5.4 s later with no service; the page scrolls only after it", async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  // The first frame comes late: a script that holds back rendering arrives 500 ms after the
  // page, whose own script runs meanwhile.
  await context.route(site.url, async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace(
      "<head>",
      '<head><script async blocking="render" src="late.js"></script>',
    );
    await route.fulfill({ response, body: html });
  });
  await context.route(`${site.origin}/late.js`, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 500));
    await route.fulfill({ contentType: "text/javascript", body: "" });
  });
  await context.addInitScript(() => {
    localStorage.setItem("harvelo-consent", "accepted");
    const seen = (window.__splash = { percents: [] });
    const splash = () => document.querySelector('[data-testid="splash"]');
    const percentShown = () => splash()?.querySelector(".splash-percent")?.textContent;
    // Runs first in every frame, so it reads what that frame paints.
    requestAnimationFrame(function frame(time) {
      const percent = percentShown();
      if (percent && seen.firstFrame === undefined) {
        seen.firstFrame = time;
        seen.firstPercent = percent;
      }
      if (seen.gone === undefined) requestAnimationFrame(frame);
    });
    new MutationObserver(() => {
      const percent = percentShown();
      const now = performance.now();
      if (percent && seen.percents.at(-1) !== percent) seen.percents.push(percent);
      if (splash()?.textContent.includes("Launching...")) seen.launching ??= now;
      if (!percent && seen.percents.length) seen.gone ??= now;
    }).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  const page = await context.newPage();
  await page.goto(site.url);
  const overflow = () => page.evaluate(() => getComputedStyle(document.documentElement).overflow);
  assert.equal(await overflow(), "hidden");
  await page.getByTestId("splash").waitFor({ state: "detached", timeout: 10_000 });
  assert.equal(await overflow(), "visible");

  const seen = await page.evaluate(() => window.__splash);
  assert.ok(seen.firstFrame >= 500, `first frame ${seen.firstFrame} ms after the navigation`);
  assert.equal(seen.firstPercent, "0%");
  assert.equal(seen.percents[0], "0%");
  assert.equal(seen.percents.at(-1), "100%");
  // The clock starts with the first frame: 5 s to 100 % and "Launching...", 0.4 s more to go.
  const launching = seen.launching - seen.firstFrame;
  assert.ok(launching >= 4950, `100 % ${launching} ms after the first frame`);
  const lasted = seen.gone - seen.firstFrame;
  assert.ok(lasted >= 5350 && lasted < 6000, `splash lasted ${lasted} ms from its first frame`);
  await context.close();
});

test("consent is stored and not asked for again after a reload", async () => {
  const page = await openPage(browser, site.url, { consent: false });
  const consent = page.getByRole("dialog", {
    name: "Terms of Use & Disclaimer",
  });
  assert.equal(await consent.isVisible(), true);
  await page.getByRole("button", { name: "I Agree — Continue" }).click();
  assert.equal(await consent.count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem("harvelo-consent")), "accepted");

  await page.reload();
  await page.getByTestId("splash").waitFor({ state: "detached", timeout: 10_000 });
  assert.equal(await page.getByRole("dialog").count(), 0);
  await page.context().close();
});

test("declining in a plain browser shows why the page stays shut, stores nothing, and goes back to the terms", async () => {
  const page = await openPage(browser, site.url, { consent: false });
  const address = page.url();
  await page.getByRole("button", { name: "I Do Not Agree" }).click();
  const notice = page.getByRole("dialog", {
    name: "Harvelo can't be used without accepting the terms.",
  });
  await notice.waitFor();
  assert.equal(page.url(), address, "the page stays where it is");
  assert.equal(await page.evaluate(() => localStorage.getItem("harvelo-consent")), null);
  assert.deepEqual(await seriousViolations(page), []);
  await notice.getByRole("button", { name: "Back to the terms" }).click();
  await page.getByRole("dialog", { name: "Terms of Use & Disclaimer" }).waitFor();

  await page.reload();
  await page.getByTestId("splash").waitFor({ state: "detached", timeout: 10_000 });
  await page.getByRole("dialog", { name: "Terms of Use & Disclaimer" }).waitFor();
  await page.context().close();
});

test("the consent text scrolls to its end without scrolling the page behind it", async () => {
  const page = await openPage(browser, site.url, { consent: false });
  const body = page.locator(".consent-body");
  const pageScrolls = await page.evaluate(
    () => document.documentElement.scrollHeight > window.innerHeight,
  );
  assert.ok(pageScrolls, "the page behind is long enough to scroll");
  await body.hover();
  for (let i = 0; i < 6; i++) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(100);
  }
  const seen = await body.evaluate((el) => ({
    atEnd: Math.abs(el.scrollTop + el.clientHeight - el.scrollHeight) <= 1,
    pageY: window.scrollY,
  }));
  assert.deepEqual(seen, { atEnd: true, pageY: 0 });
  await page.context().close();
});

test("the consent and document texts show the page's own scroll bar when they overflow", async (t) => {
  const drawing = await launchBrowser({ scrollBars: true });
  t.after(() => drawing.close());
  const page = await openPage(drawing, site.url, { consent: false });
  // A bar of the page's own is 10 px wide and takes its place beside the text; the toolkit's
  // bars are wider or, as overlays that show only under the pointer, take none.
  const bar = (body) =>
    body.evaluate((el) => ({
      overflows: el.scrollHeight > el.clientHeight,
      width: el.offsetWidth - el.clientWidth,
    }));
  const seen = {};
  const consent = page.getByRole("dialog", { name: "Terms of Use & Disclaimer" });
  seen.consent = await bar(consent.locator(".consent-body"));
  await consent.getByRole("button", { name: "I Agree — Continue" }).click();
  for (const name of ["Terms of Use", "Privacy Policy"]) {
    await page.getByRole("button", { name }).click();
    const dialog = page.getByRole("dialog", { name });
    seen[name] = await bar(dialog.locator(".document-body"));
    await dialog.getByRole("button", { name: "✕ Close" }).click();
  }
  // The privacy policy fits into 70 % of the window's height: no bar.
  assert.deepEqual(seen, {
    consent: { overflows: true, width: 10 },
    "Terms of Use": { overflows: true, width: 10 },
    "Privacy Policy": { overflows: false, width: 0 },
  });
});

/** Name of the focused element and whether a focus indicator is drawn around it. */
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const ring = style.outlineStyle !== "none" || style.boxShadow !== "none";
    const name =
      el.id === "format" || el.id === "bitrate"
        ? `#${el.id}`
        : el.type === "checkbox"
          ? `[${el.labels[0].textContent.trim()}]`
          : (el.getAttribute("aria-label") ?? el.textContent.trim());
    return { name, ring };
  });
}

test("every control is reached with Tab, in order, with a visible focus ring", async () => {
  const page = await openPage(browser, site.url);
  const names = [];
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press("Tab");
    const { name, ring } = await focused(page);
    assert.ok(ring, `no focus ring on ${name}`);
    names.push(name);
  }
  assert.deepEqual(names, [
    "▶YouTube URLConvert from link",
    "↑Upload FileSelect a file",
    "↑Click to choose a fileAudio or video files of any size",
    "#format",
    "[Even out loudness]",
    "#bitrate",
    "Convert to MP3 →",
    "Terms of Use",
    "Privacy Policy",
    "Settings",
    "History",
    "Tools",
  ]);
  await page.context().close();
});

test("keyboard alone drives modes, lookup, the documents and the progress dialog", async () => {
  const page = await openPage(browser, site.url);
  const requests = await stubService(page, {
    "GET /youtube/info": () =>
      json({
        videoId: "dQw4w9WgXcQ",
        title: "T",
        channelTitle: "C",
        thumbnail: "",
      }),
    "POST /youtube/convert": () => json({ taskId: "t-1" }),
    "GET /progress/t-1": () => json({ status: "running", phase: "download", progress: 12 }),
    "POST /abort/t-1": () => json({ aborted: true }),
  });
  await page.keyboard.press("Tab");
  await page.keyboard.press("Space");
  assert.equal(
    await page.getByRole("button", { name: /YouTube URL/ }).getAttribute("aria-pressed"),
    "true",
  );

  await page.keyboard.press("Tab");
  assert.equal((await focused(page)).name, "↑Upload FileSelect a file");
  await page.keyboard.press("Tab");
  await page.keyboard.type("https://youtu.be/dQw4w9WgXcQ");
  await page.keyboard.press("Enter");
  await page.getByText("Video information loaded successfully.").waitFor();

  await page.getByRole("button", { name: "Terms of Use" }).focus();
  await page.keyboard.press("Enter");
  assert.equal((await focused(page)).name, "✕ Close");
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.equal((await focused(page)).name, "Terms of Use");

  await page.getByRole("button", { name: "Convert to MP3 →" }).focus();
  await page.keyboard.press("Enter");
  await page.getByRole("dialog", { name: "Harvelo — Download Progress" }).waitFor();
  assert.equal((await focused(page)).name, "Cancel");
  await page.keyboard.press("Tab");
  assert.equal((await focused(page)).name, "Cancel", "Tab stays inside the dialog");
  await page.keyboard.press("Space");
  await page.getByText("Download cancelled.").waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0);
  // Focus goes back to the convert button once the flow has ended, at most one poll later.
  await page.waitForFunction(() => document.activeElement?.textContent === "Convert to MP3 →");
  assert.equal(requests.filter((r) => r.path === "/abort/t-1").length, 1);
  await page.context().close();
});

test("no serious or critical accessibility violations, whatever overlay is open", async () => {
  const results = {};

  const fresh = await openPage(browser, site.url, {
    consent: false,
    waitSplash: false,
  });
  results.splash = await seriousViolations(fresh);
  await fresh.getByTestId("splash").waitFor({ state: "detached", timeout: 10_000 });
  results.consent = await seriousViolations(fresh);
  await fresh.context().close();

  const page = await openPage(browser, site.url);
  await stubService(page, {
    "GET /youtube/info": () =>
      json({
        videoId: "dQw4w9WgXcQ",
        title: "T",
        channelTitle: "C",
        thumbnail: "data:image/gif;base64,R0lGODlhAQABAAAAACw=",
      }),
    "GET /youtube/formats": () =>
      json({
        formats: [{ filesize: 1048576, format_id: "18", resolution: "360p" }],
      }),
    // Each verdict's colours, and a warning under the link field.
    "GET /tools": () =>
      json({
        ...TOOLS_ALL_OK,
        ffmpeg: { ...TOOLS_ALL_OK.ffmpeg, verdict: "missing", advice: "Install ffmpeg." },
        ytdlp: { ...TOOLS_ALL_OK.ytdlp, ageDays: 400, verdict: "old", advice: "Update it." },
      }),
    "POST /convert": () => json({ taskId: "t-1" }),
    "GET /progress/t-1": () =>
      json({
        status: "running",
        phase: "download",
        progress: 30,
        speed: "1MiB/s",
        downloaded: "1MiB",
        total: "3MiB",
        eta: "2",
      }),
  });
  results.upload = await seriousViolations(page);
  for (const name of ["Terms of Use", "Privacy Policy"]) {
    await page.getByRole("button", { name }).click();
    results[name] = await seriousViolations(page);
    await page.getByRole("button", { name: "✕ Close" }).click();
  }
  await page.getByRole("button", { name: "Tools", exact: true }).click();
  await page.getByRole("heading", { name: "JavaScript runtime" }).waitFor();
  results.tools = await seriousViolations(page);
  await page.getByRole("button", { name: "✕ Close" }).click();
  await page.getByTestId("file-input").setInputFiles({
    name: "a.wav",
    mimeType: "audio/wav",
    buffer: Buffer.alloc(64),
  });
  await page.getByRole("button", { name: "Convert to MP3 →" }).click();
  await page.getByText("Downloading... 30%").waitFor();
  results.progress = await seriousViolations(page);
  await page.getByRole("button", { name: "Cancel" }).click();

  await page.getByRole("button", { name: /YouTube URL/ }).click();
  await page.getByLabel("YouTube video URL").fill("https://youtu.be/dQw4w9WgXcQ");
  await page.getByRole("button", { name: "Look Up Video Info" }).click();
  await page.getByRole("button", { name: "📺 Download as MP4" }).click();
  await page.getByRole("button", { name: "Download MP4 ↓" }).waitFor();
  await page.locator("#tools-warning").waitFor();
  results.link = await seriousViolations(page);
  await page.context().close();

  for (const [state, violations] of Object.entries(results)) {
    assert.deepEqual(violations, [], `${state}: ${JSON.stringify(violations, null, 1)}`);
  }
});
