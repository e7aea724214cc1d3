// Starts the program and the bare window in turn, each with fresh storage folders, and measures
// the time from start to the page's first script and the proportional memory (PSS) of the
// process with all its WebKit processes once the page has loaded.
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

async function measure(command, args) {
  const root = mkdtempSync(join(tmpdir(), "harvelo-window-bench-"));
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
    await sleep(settleMs);
    const pss = tree(child.pid).reduce((sum, pid) => sum + pssKiB(pid), 0);
    return { startMs, pssMiB: pss / 1024 };
  } finally {
    await stop(child);
    rmSync(root, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const sides = { program: [program, []], bare: [bare, [pageDir]] };
const results = { program: [], bare: [] };
await measure(...sides.bare); // warm-up: file caches and shader caches, not counted
for (let round = 0; round < Number(rounds); round++) {
  const order = round % 2 ? ["bare", "program"] : ["program", "bare"];
  for (const side of order) results[side].push(await measure(...sides[side]));
}
server.close();

// Median, with the range of the runs.
const spread = (values, digits) =>
  `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})`;
const summary = Object.fromEntries(
  Object.entries(results).map(([side, runs]) => [
    side,
    { startMs: median(runs.map((r) => r.startMs)), pssMiB: median(runs.map((r) => r.pssMiB)) },
  ]),
);
console.log(
  `window start-up and memory, median (range) of ${rounds} runs each, Xvfb, software rendering`,
);
console.log(`${"".padEnd(24)}${"start to first script, ms".padEnd(30)}PSS after load, MiB`);
for (const side of ["program", "bare"]) {
  const label = side === "program" ? "harvelo" : "bare WebKitGTK window";
  const runs = results[side];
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
