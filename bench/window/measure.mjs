// Starts the program and the bare window in turn and measures the time from start to the page's
// first script and the proportional memory (PSS) of the process with all its WebKit processes
// once the page has loaded. Two cases: a first start, with fresh storage folders (the program
// has no findings of earlier checks of its tools), and a later start, with the folders an
// earlier start of the same side left (the program's checks are in its cache).
//
// Usage: node measure.mjs <program> <bare window> <marked page folder> <mark port> <rounds>

import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const [program, bare, pageDir, port, rounds] = process.argv.slice(2);
const settleMs = 2000; // after the load event, before memory is read

const marks = new Map();
const server = createServer((request, response) => {
  marks.get(request.url.slice(1))?.(process.hrtime.bigint());
  response.end();
});
await new Promise((resolve, reject) => {
  server.once("error", reject);
  server.listen(Number(port), "127.0.0.1", resolve);
});

function nextMark(name, ms = 30000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${name}" mark within ${ms} ms`)), ms);
    marks.set(name, (at) => {
      clearTimeout(timer);
      resolve(at);
    });
  });
}

function children(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean),
    );
  } catch {
    return [];
  }
}

const tree = (pid) => [String(pid), ...children(pid).flatMap(tree)];

function pssKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
  } catch {
    return 0;
  }
}

async function stop(child) {
  const pids = tree(child.pid);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(5000)]);
  for (const pid of pids) {
    try {
      process.kill(Number(pid), "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// The kinds of tool whose findings the program's cache holds under `root`.
function cachedTools(root) {
  try {
    const cache = JSON.parse(readFileSync(join(root, "cache/harvelo/tool-checks.json"), "utf8"));
    return new Set(cache.tools.map((entry) => entry.kind));
  } catch {
    return new Set();
  }
}

// Waits until the program has kept the findings of ffmpeg and yt-dlp in its cache.
async function toolsCached(root, ms = 120000) {
  for (let waited = 0; waited < ms; waited += 100) {
    const kinds = cachedTools(root);
    if (kinds.has("ffmpeg") && kinds.has("yt-dlp")) return;
    await sleep(100);
  }
  throw new Error(`the program kept no findings of its tools within ${ms} ms`);
}

// One start with the storage folders under `root`; `until` is awaited after the page has loaded.
async function launch(command, args, root, until = () => sleep(settleMs)) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
  };
  const firstScript = nextMark("first-script");
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: "ignore" });
  try {
    const startMs = Number((await firstScript) - started) / 1e6;
    await nextMark("loaded");
    await until();
    const pss = tree(child.pid).reduce((sum, pid) => sum + pssKiB(pid), 0);
    return { startMs, pssMiB: pss / 1024 };
  } finally {
    await stop(child);
  }
}

// A start with fresh folders, or, when `later`, with the folders of an earlier start of the same
// side (not counted), which for the program has ended once its tools' findings were cached.
async function measure(side, later) {
  const [command, args] = sides[side];
  const root = mkdtempSync(join(tmpdir(), "harvelo-window-bench-"));
  try {
    if (later) {
      const settled = side === "program" ? () => toolsCached(root) : () => sleep(settleMs);
      await launch(command, args, root, settled);
    }
    return await launch(command, args, root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const sides = { program: [program, []], bare: [bare, [pageDir]] };
const cases = { first: "first start (empty cache)", later: "later start (cache filled)" };
const results = { first: { program: [], bare: [] }, later: { program: [], bare: [] } };
await measure("bare", false); // warm-up: file caches and shader caches, not counted
for (let round = 0; round < Number(rounds); round++) {
  const order = round % 2 ? ["bare", "program"] : ["program", "bare"];
  for (const name of Object.keys(cases)) {
    for (const side of order) results[name][side].push(await measure(side, name === "later"));
  }
}
server.close();

// Median, with the range of the runs.
const spread = (values, digits) =>
  `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})`;

for (const [name, title] of Object.entries(cases)) {
  const summary = Object.fromEntries(
    Object.entries(results[name]).map(([side, runs]) => [
      side,
      { startMs: median(runs.map((r) => r.startMs)), pssMiB: median(runs.map((r) => r.pssMiB)) },
    ]),
  );
  console.log(
    `window start-up and memory, ${title}: median (range) of ${rounds} runs each, Xvfb, software rendering`,
  );
  console.log(`${"".padEnd(24)}${"start to first script, ms".padEnd(30)}PSS after load, MiB`);
  for (const side of ["program", "bare"]) {
    const label = side === "program" ? "harvelo" : "bare WebKitGTK window";
    const runs = results[name][side];
    console.log(
      `  ${label.padEnd(22)}${spread(
        runs.map((r) => r.startMs),
        0,
      ).padEnd(30)}${spread(
        runs.map((r) => r.pssMiB),
        1,
      )}`,
    );
  }
  const ratio = summary.program.startMs / summary.bare.startMs;
  const extra = summary.program.pssMiB - summary.bare.pssMiB;
  console.log(`  start-up ratio (goal <= 1.10):      ${ratio.toFixed(2)}`);
  console.log(`  memory above bare (goal <= 15 MiB): ${extra.toFixed(1)} MiB`);
}
