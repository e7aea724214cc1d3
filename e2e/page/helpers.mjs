// Shared pieces of the browser tests: a static server for the built page, Debian's Chromium
// through playwright-core, a stand-in for the service behind the page's requests, axe-core.
import assert from "node:assert/strict";
import { createReadStream, existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";
import { after, before } from "node:test";

export const REPO = resolve(import.meta.dirname, "../..");
export const PAGE_DIR = join(REPO, "frontend/out");
export const SERVICE = "http://127.0.0.1:18080";
/** The access token of the services the browser tests start or stand in for. */
export const TOKEN = "e2e-token-0123456789abcdef";
/** What a plain browser is given after the page's address: where the service is, its token. */
export const SERVICE_FRAGMENT = `#service=${SERVICE}&token=${TOKEN}`;

/** A request of the test itself to the real service, with the token. */
export function serviceFetch(path, init = {}) {
  return fetch(`${SERVICE}${path}`, {
    ...init,
    headers: { ...(init.headers ?? {}), Authorization: `Bearer ${TOKEN}` },
  });
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

/** Serves frontend/out on 127.0.0.1 at a free port. */
export async function servePage() {
  if (!existsSync(join(PAGE_DIR, "index.html"))) {
    throw new Error(
      `${PAGE_DIR}/index.html is missing: build the page first (npm --prefix frontend run build)`,
    );
  }
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(PAGE_DIR, path));
    if (!file.startsWith(PAGE_DIR)) file = PAGE_DIR;
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(PAGE_DIR, "index.html");
    res.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
    });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: `${origin}/index.html`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

/**
 * Debian's Chromium, never a downloaded browser. playwright-core starts it with a new empty
 * profile folder of its own (--user-data-dir), which it removes again on close. Headless, it
 * draws no scroll bars at all unless `scrollBars` is set.
 */
export function launchBrowser({ scrollBars = false } = {}) {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    ignoreDefaultArgs: scrollBars ? ["--hide-scrollbars"] : [],
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/**
 * Registers the hooks of a file of tests of the page with a stand-in service: the page served and
 * a browser, both gone after the file's tests. `ready` is given { site, browser } once both run.
 */
export function pageSuite(ready) {
  const started = {};
  before(async () => {
    started.site = await servePage();
    started.browser = await launchBrowser();
    ready(started);
  });
  after(async () => {
    await started.browser?.close();
    await started.site?.close();
  });
}

/**
 * A page with the splash waited out and, unless told otherwise, the terms accepted. `prepare`
 * gets the browser context before the page is loaded. The page is told where the service is
 * in its address (SERVICE_FRAGMENT), unless `url` has a fragment of its own. With
 * `desktop` the page gets a stand-in of the window shell's marker and bridge before its own
 * scripts run; the bridge records its calls in window.__bridgeCalls, answers the save
 * dialog with `desktop.answer` and the service's connection as the shell does.
 */
export async function openPage(
  browser,
  url,
  { consent = true, desktop, viewport, waitSplash = true, prepare } = {},
) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1200, height: 800 },
    acceptDownloads: true,
  });
  await prepare?.(context);
  if (consent) {
    await context.addInitScript(() => window.localStorage.setItem("harvelo-consent", "accepted"));
  }
  if (desktop) {
    await context.addInitScript(
      ({ answer, connection }) => {
        window.__bridgeCalls = [];
        window.__HARVELO_DESKTOP__ = true;
        window.__HARVELO_BRIDGE__ = {
          invoke(command, args, options) {
            if (command === "plugin:service|connection") return Promise.resolve(connection);
            window.__bridgeCalls.push({
              command,
              args,
              options: options ?? null,
            });
            return command === "plugin:dialog|save"
              ? Promise.resolve(answer)
              : Promise.reject(new Error(`command ${command} not allowed`));
          },
        };
      },
      { answer: desktop.answer, connection: { service: SERVICE, token: TOKEN } },
    );
  }
  const page = await context.newPage();
  await page.goto(url.includes("#") || desktop ? url : `${url}${SERVICE_FRAGMENT}`);
  if (waitSplash) await page.getByTestId("splash").waitFor({ state: "detached", timeout: 10_000 });
  return page;
}

export function json(body, status = 200) {
  return {
    status,
    contentType: "text/plain; charset=utf-8",
    body: JSON.stringify(body),
  };
}

/** A GET /tools answer with every tool "ok" (shared with the page's unit tests). */
export const TOOLS_ALL_OK = JSON.parse(
  readFileSync(join(REPO, "frontend/test/tools-all-ok.json"), "utf8"),
);

export const OLD_ADVICE =
  'This yt-dlp is 1382 days old and YouTube changes often: press "Update yt-dlp" to get the current one.';
/** A yt-dlp of 2023, as the service reports it. */
export const OLD_YTDLP = {
  path: "/usr/bin/yt-dlp",
  version: "2023.03.04",
  releaseDate: "2023-03-04",
  ageDays: 1382,
  verdict: "old",
  advice: OLD_ADVICE,
};

/** Every kind of verdict at once: an ffmpeg without MP3, an old yt-dlp, an old runtime. */
export const TOOLS_MIXED = {
  checked: true,
  updating: false,
  ffmpeg: {
    path: "/usr/bin/ffmpeg",
    version: "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers",
    encoders: { aac: true, flac: true, libmp3lame: false, libvorbis: true, pcm_s16le: true },
    verdict: "missing",
    advice: "This ffmpeg cannot write MP3: install an ffmpeg with libmp3lame.",
  },
  ytdlp: OLD_YTDLP,
  runtimes: [
    { name: "node", path: "/usr/bin/node", version: "20.20.2", verdict: "ok", advice: null },
    {
      name: "qjs",
      path: "/usr/local/bin/qjs",
      version: "2021-03-27",
      verdict: "old",
      advice: "This QuickJS is too old for yt-dlp.",
    },
  ],
  javascript: { verdict: "ok", advice: null },
};

/** Is this the page's own ask for the state of the service's tools? */
const isToolsAsk = (method, path) => method === "GET" && path === "/tools";
/** Is this the page's own read of the settings before a single item ("Ask where to save")? */
const isSettingsRead = (method, path) => method === "GET" && path === "/settings";

/**
 * Answers the page's requests to the service from `routes` ("METHOD /path", a trailing "*"
 * matches any rest) instead of a real service; records every request in the returned list.
 * The answers carry the cross-origin fields that the real service gives the page's origin.
 * The page asks GET /tools on its own (after start, on opening Tools): without a route of its
 * own that ask gets TOOLS_ALL_OK and is not recorded, and so is its read of the settings before
 * a single item (answered with the defaults), so that the list holds the flow's requests. `target` is a page or a browser context (to answer from the page's first request).
 */
export async function stubService(target, routes) {
  const requests = [];
  const context = typeof target.context === "function" ? target.context() : target;
  await context.route(`${SERVICE}/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const origin = request.headers().origin ?? "*";
    const cors = {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "*",
      "Access-Control-Allow-Headers": "authorization, *",
      "Access-Control-Expose-Headers": "*",
    };
    if (request.method() === "OPTIONS")
      return route.fulfill({ status: 200, headers: cors, body: "" });
    const entry = {
      method: request.method(),
      path: url.pathname,
      url,
      postData: request.postData(),
    };
    if (isToolsAsk(entry.method, entry.path) && !("GET /tools" in routes)) {
      return route.fulfill({ ...json(TOOLS_ALL_OK), headers: cors });
    }
    if (isSettingsRead(entry.method, entry.path) && !("GET /settings" in routes)) {
      return route.fulfill({ ...json({ askWhereToSave: true }), headers: cors });
    }
    requests.push(entry);
    const key = Object.keys(routes).find((k) => {
      const [method, path] = k.split(" ");
      if (method !== entry.method) return false;
      return path.endsWith("*") ? entry.path.startsWith(path.slice(0, -1)) : entry.path === path;
    });
    if (!key) return route.fulfill({ status: 404, headers: cors, body: "" });
    const answer = await routes[key](entry);
    if (answer === "abort") return route.abort("connectionrefused");
    return route.fulfill({
      ...answer,
      headers: { ...cors, ...(answer.headers ?? {}) },
    });
  });
  return requests;
}

/** A page whose service is stubbed from its first request on: { page, requests }. */
export async function openStubbedPage(browser, url, routes, options = {}) {
  let requests;
  const page = await openPage(browser, url, {
    ...options,
    prepare: async (context) => (requests = await stubService(context, routes)),
  });
  return { page, requests };
}

/**
 * Every request that the page sends to the service, as "METHOD /path", from now on; the page's
 * own asks for the state of the tools (GET /tools) and its reads of the settings are left out.
 */
export function serviceRequests(page) {
  const seen = [];
  page.on("request", (r) => {
    if (!r.url().startsWith(SERVICE) || r.method() === "OPTIONS") return;
    const path = new URL(r.url()).pathname;
    if (!isToolsAsk(r.method(), path) && !isSettingsRead(r.method(), path)) {
      seen.push(`${r.method()} ${path}`);
    }
  });
  return seen;
}

/** Scrolls the page back to its top at once. */
export function scrollToTop(page) {
  return page.evaluate(() => window.scrollTo({ top: 0, left: 0, behavior: "instant" }));
}

/** Where the status line is: its edges, the viewport's height and the scroll position. */
function statusPlace() {
  const line = document.querySelector("[role=status]");
  const { top, bottom } = line?.getBoundingClientRect() ?? {};
  return {
    top,
    bottom,
    height: window.innerHeight,
    scrollX: window.scrollX,
    scrollY: window.scrollY,
    margin: line ? parseFloat(getComputedStyle(line).scrollMarginBottom) || 0 : 0,
  };
}

/**
 * Asserts that the status line, which lay below the fold, has been brought into view: it comes
 * to rest (the page scrolls smoothly) with its bottom edge at the viewport's bottom edge less
 * its scroll margin, so the page moved only as far as needed, and only up and down.
 */
export async function assertStatusScrolledIntoView(page) {
  await page.evaluate(() => (window.__statusRest = { y: NaN, frames: 0 }));
  try {
    await page.waitForFunction(
      () => {
        const rest = window.__statusRest;
        if (rest.y === window.scrollY) rest.frames++;
        else Object.assign(rest, { y: window.scrollY, frames: 0 });
        const line = document.querySelector("[role=status]");
        if (!line || rest.frames < 5) return false;
        const { top, bottom } = line.getBoundingClientRect();
        return top >= 0 && bottom <= window.innerHeight;
      },
      undefined,
      { polling: "raf", timeout: 5_000 },
    );
  } catch {
    const place = await page.evaluate(statusPlace);
    throw new Error(`the status line did not come to rest in view: ${JSON.stringify(place)}`);
  }
  const place = await page.evaluate(statusPlace);
  const expected = place.height - place.margin;
  assert.ok(
    Math.abs(place.bottom - expected) <= 1,
    `the line's bottom rests at ${place.bottom}, not at ${expected}: ${JSON.stringify(place)}`,
  );
  assert.equal(place.scrollX, 0);
}

/** A multipart body's text fields, read from the raw body that the page sent. */
export function formFields(postData) {
  const fields = {};
  for (const m of (postData ?? "").matchAll(
    /name="([^"]+)"(?:; filename="[^"]*")?\r\n(?:[^\r\n]+\r\n)*\r\n([\s\S]*?)\r\n--/g,
  )) {
    fields[m[1]] = m[2];
  }
  return fields;
}

const axeSource = readFileSync(
  createRequire(import.meta.url).resolve("axe-core/axe.min.js"),
  "utf8",
);

/**
 * Text colours that the product's palette fixes although they fall short of 4.5:1 on the
 * page's dark panels: the hint and fine-print grey #62748e (3.7 to 4.2:1) and the unselected
 * mode button's caption, #90a1b9 at 70 % opacity, which axe sees as #657289 (4.1:1). Contrast
 * findings on exactly these colours are known; any other contrast failure counts.
 */
const PALETTE_SHORTFALL = new Set(["#62748e", "#657289"]);

function knownShortfall(violation, node) {
  return violation.id === "color-contrast" && PALETTE_SHORTFALL.has(node.any[0]?.data?.fgColor);
}

/**
 * Runs axe-core on the page and gives its serious and critical violations. axe is evaluated as
 * the browser's tools evaluate, since the page's content policy refuses every script element
 * that is not its own.
 */
export async function seriousViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(() =>
    window.axe.run(document, { resultTypes: ["violations"] }),
  );
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => ({
      id: v.id,
      help: v.help,
      nodes: v.nodes.filter((n) => !knownShortfall(v, n)).map((n) => n.target.join(" ")),
    }))
    .filter((v) => v.nodes.length > 0);
}

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}
