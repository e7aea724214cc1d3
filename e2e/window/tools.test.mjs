// The Tools dialog in the real window, with the machine's own ffmpeg and yt-dlp: opened from
// the footer with a pointer click, it says what the service found, and it is painted in the
// page's dark look. The checks behind it wait for the page to load, yield the processor, and are
// not run again at a later start.

import assert from "node:assert/strict";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  serviceStart,
  startProgram,
  storageFolders,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";
import { decodePng } from "./lib/png.mjs";

// The system's packaged tools; the yt-dlp there is from 2023, well past the age that counts as old.
const systemFfmpeg = "/usr/bin/ffmpeg";
const systemYtDlp = "/usr/bin/yt-dlp";
const systemYtDlpVersion = "2023.03.04";

const pageTakesInput = `
  const tools = [...document.querySelectorAll("footer button")]
    .find((b) => b.textContent.trim() === "Tools");
  return tools && !tools.closest("[inert]") && !document.querySelector(".splash")
    ? true : undefined;`;

// The footer's Tools button brought into view, and its centre in the viewport's CSS pixels.
const toolsButtonCentre = `
  const button = [...document.querySelectorAll("footer button")]
    .find((b) => b.textContent.trim() === "Tools");
  button.scrollIntoView({ block: "center", behavior: "instant" });
  const rect = button.getBoundingClientRect();
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };`;

// What the open dialog lists, once the service's checks have ended; with each tool's verdict
// badge and the dialog card as boxes in the viewport's CSS pixels.
const listedTools = `
  const dialog = document.querySelector("[role=dialog]");
  if (!dialog || !dialog.querySelector(".tool")) return undefined;
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const tools = {};
  for (const section of dialog.querySelectorAll(".tool")) {
    const facts = {};
    const terms = section.querySelectorAll(":scope > .tool-facts > dt");
    for (const dt of terms) facts[dt.textContent] = dt.nextElementSibling.textContent;
    const badge = section.querySelector(":scope > .tool-head > .verdict");
    tools[section.querySelector("h3").textContent] = {
      verdict: badge?.textContent ?? null,
      badge: badge && box(badge),
      facts,
      advice: section.querySelector(":scope > .tool-advice")?.textContent ?? null,
    };
  }
  return {
    title: document.getElementById(dialog.getAttribute("aria-labelledby")).textContent,
    tools,
    buttons: [...dialog.querySelectorAll("button")].map((b) => b.textContent.trim()),
    card: box(dialog),
    width: window.innerWidth,
  };`;

// Ends once the page has drawn two more frames.
const nextFrames = `
  const done = arguments[0];
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

// The pixels of a box given in CSS pixels, counted by `kind`.
function countPixels(shot, scale, box, kind) {
  const counts = {};
  for (
    let y = Math.ceil(box.top * scale);
    y < Math.floor(box.bottom * scale);
    y++
  ) {
    for (
      let x = Math.ceil(box.left * scale);
      x < Math.floor(box.right * scale);
      x++
    ) {
      const name = kind(shot.rgb(x, y));
      counts[name] = (counts[name] ?? 0) + 1;
    }
  }
  return counts;
}

const near = ([r, g, b], hex, within = 48) =>
  Math.abs(r - (hex >> 16)) +
    Math.abs(g - ((hex >> 8) & 0xff)) +
    Math.abs(b - (hex & 0xff)) <=
  within;

// What a screenshot shows of the dialog: the card's pixels by kind, and the pixels of each
// badge's colour.
function looks(png, shown) {
  const shot = decodePng(png);
  const scale = shot.width / shown.width;
  const { ffmpeg, "yt-dlp": ytdlp } = shown.tools;
  const colour = (hex) => (rgb) => (near(rgb, hex) ? "in" : "out");
  return {
    card: countPixels(shot, scale, shown.card, (rgb) =>
      near(rgb, 0x0f172b, 24)
        ? "slate"
        : Math.max(...rgb) < 0x40
          ? "dark"
          : "other",
    ),
    green: countPixels(shot, scale, ffmpeg.badge, colour(0x5ee9b5)).in ?? 0,
    amber: countPixels(shot, scale, ytdlp.badge, colour(0xffd230)).in ?? 0,
  };
}

test("the Tools dialog shows the system's ffmpeg as ok and its yt-dlp as old, in the page's dark look", async (t) => {
  // An empty working folder: the program looks for its tools there (and in its resource folder,
  // which is the working folder when the program is not installed) before the system's folders.
  const work = mkdtempSync(join(tmpdir(), "harvelo-window-tools-"));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const program = await startProgram(t, {
    wrapper: {
      binary: "/bin/sh",
      args: ["-c", `cd "${work}" && exec "$0" "$@"`],
    },
  });
  assert.match(await serviceStart(program), /listening on 127\.0\.0\.1:/);

  await program.execute(
    "localStorage.setItem('harvelo-consent', 'accepted'); location.reload()",
  );
  // WebDriver gives null for undefined: waitFor goes on until a value comes.
  const until = async (script) => (await program.execute(script)) ?? undefined;
  await waitFor(() => until(pageTakesInput), {
    ms: 20000,
    what: "the page to start",
  });

  // A pointer click on the footer's button, through the window system; the page fills the
  // window, so the viewport's CSS pixels are the window's own.
  const window = await xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Harvelo$",
  );
  const centre = await program.execute(toolsButtonCentre);
  await xdotool(
    "mousemove",
    "--window",
    window,
    "--sync",
    String(Math.round(centre.x)),
    String(Math.round(centre.y)),
    "click",
    "1",
  );

  const shown = await waitFor(() => until(listedTools), {
    ms: 30000,
    what: "the dialog to list the tools",
  });
  const listing = JSON.stringify(shown, null, 1);
  assert.equal(shown.title, "Harvelo Tools");
  const { ffmpeg, "yt-dlp": ytdlp } = shown.tools;
  assert.equal(ffmpeg?.verdict, "ok", listing);
  assert.equal(ffmpeg.facts.Path, systemFfmpeg);
  assert.equal(ytdlp?.verdict, "old", listing);
  assert.equal(ytdlp.facts.Path, systemYtDlp);
  assert.equal(ytdlp.facts.Version, systemYtDlpVersion);
  assert.match(ytdlp.advice ?? "", /Update yt-dlp/);
  assert.ok(shown.buttons.includes("Update yt-dlp"), listing);

  // The window shows a change some frames after the page has made it: the screenshot is taken
  // again, for a while, until the badges' colours are in it.
  const measured = [];
  for (let tries = 0; tries < 20; tries++) {
    await program.executeAsync(nextFrames);
    const png = await program.screenshot();
    measured.push({ png, ...looks(png, shown) });
    if (measured.at(-1).green >= 20 && measured.at(-1).amber >= 20) break;
  }
  const { png, card, green, amber } = measured.at(-1);
  // With HARVELO_SCREENSHOTS set, the screenshot is kept there to be looked at.
  const dir = process.env.HARVELO_SCREENSHOTS;
  if (dir) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "tools.png"), png);
    t.diagnostic(`screenshot: ${join(dir, "tools.png")}`);
  }

  // Each badge is written in its verdict's colour: green for ok, amber for old.
  assert.ok(green >= 20, `${green} green pixels in ffmpeg's badge`);
  assert.ok(amber >= 20, `${amber} amber pixels in yt-dlp's badge`);
  // The card is dark, the page's slate with darker panels in it, and not a blank light box.
  const cardPixels = Object.values(card).reduce((a, b) => a + b, 0);
  const cardLooks = `the card's pixels: ${JSON.stringify(card)}`;
  assert.ok((card.slate ?? 0) + (card.dark ?? 0) > cardPixels * 0.8, cardLooks);
  assert.ok(card.slate > cardPixels / 4, cardLooks);
});

// Stand-ins for ffmpeg and yt-dlp in the user's tools folder, where the program looks first: each
// logs its start (wall clock in ns), its nice value and scheduling policy (fields 19 and 41 of
// its /proc stat) and its arguments, then runs the system's tool.
function loggingTools(storage) {
  const folder = join(storage.data, "harvelo", "tools");
  mkdirSync(folder, { recursive: true });
  const log = join(storage.root, "tool-runs.log");
  for (const [name, real] of [
    ["ffmpeg", systemFfmpeg],
    ["yt-dlp", systemYtDlp],
  ]) {
    const path = join(folder, name);
    writeFileSync(
      path,
      `#!/bin/sh\necho "${name} $(date +%s%N) $(cut -d' ' -f19,41 /proc/$$/stat) $*" >> '${log}'\n` +
        `exec ${real} "$@"\n`,
    );
    chmodSync(path, 0o755);
  }
  return log;
}

function toolRuns(log) {
  if (!existsSync(log)) return [];
  return readFileSync(log, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [name, ns, nice, policy, ...args] = line.split(" ");
      return {
        name,
        ms: Number(BigInt(ns) / 1000n) / 1000,
        nice,
        policy,
        args: args.join(" "),
      };
    });
}

// What the page's service answers on GET /tools once it has checked every tool.
const checkedTools = `
  const done = arguments[0];
  window.__HARVELO_BRIDGE__.invoke("plugin:service|connection").then(({ service, token }) =>
    fetch(service + "/tools", { headers: { Authorization: "Bearer " + token } }))
    .then((r) => r.json())
    .then((tools) => done(tools.checked ? tools : null), () => done(null));`;

test("the tools are checked after the page has loaded, at idle priority, and not again at a later start", async (t) => {
  const storage = storageFolders(t);
  const log = loggingTools(storage);
  const first = await startProgram(t, { storage });
  const tools = await waitFor(
    async () => (await first.executeAsync(checkedTools)) ?? undefined,
    {
      ms: 60000,
      what: "the service to check its tools",
    },
  );
  assert.equal(
    tools.ffmpeg.path,
    join(storage.data, "harvelo", "tools", "ffmpeg"),
  );
  assert.equal(tools.ffmpeg.verdict, "ok", JSON.stringify(tools));
  assert.equal(tools.ytdlp.version, systemYtDlpVersion);

  // The page was loaded once, and its document had arrived and been parsed before any tool ran.
  // (WebKit tells the window of the load while the page's last scripts and events may still be
  // running, and files the page asks for later, such as fonts, may arrive after it: none of
  // those is a bound.)
  const page = await first.execute(`
    return { loaded: performance.timing.domInteractive,
      navigation: performance.getEntriesByType("navigation")[0].type }`);
  assert.equal(page.navigation, "navigate");
  assert.ok(page.loaded > 0, "the page has loaded");
  const runs = toolRuns(log);
  const names = new Set(runs.map((run) => run.name));
  assert.deepEqual(
    [...names].sort(),
    ["ffmpeg", "yt-dlp"],
    JSON.stringify(runs),
  );
  for (const run of runs) {
    // Whole milliseconds on the page's side: one of rounding.
    assert.ok(
      run.ms >= page.loaded - 1,
      `${run.name} ran at ${run.ms}, the page had loaded at ${page.loaded}`,
    );
    // SCHED_IDLE is policy 5; where the system refuses it, nice 19 stands in.
    assert.ok(
      run.policy === "5" || run.nice === "19",
      `${run.name} ran with ${JSON.stringify(run)}`,
    );
  }
  await first.stop();

  // Unchanged tools are not run again: their findings come from the cache.
  const second = await startProgram(t, { storage });
  const again = await waitFor(
    async () => (await second.executeAsync(checkedTools)) ?? undefined,
    {
      ms: 60000,
      what: "the service to check its tools again",
    },
  );
  assert.deepEqual(again.ffmpeg, tools.ffmpeg);
  assert.deepEqual(again.ytdlp, tools.ytdlp);
  assert.deepEqual(toolRuns(log), runs);
});
