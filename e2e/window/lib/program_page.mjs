// Driving the program's page in the real window: the program started with the fake yt-dlp in a
// working folder of its own, the page made ready, its buttons pressed, its outcome read, and the
// native save dialog answered.

import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import {
  serviceStart,
  startProgram,
  storageFolders,
  waitFor,
  xdotool,
} from "./harness.mjs";

const fakeYtDlp = new URL(
  "../../../tests/fixtures/fake-yt-dlp",
  import.meta.url,
).pathname;

// Accepts the consent once, and waits until the splash is gone and the page takes input.
export const readyPage = `
  const done = arguments[0];
  localStorage.setItem("harvelo-consent", "accepted");
  done();`;

export const pageTakesInput = `
  const mode = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.includes("YouTube URL"));
  return mode && !mode.closest("[inert]") && !document.querySelector(".splash") ? true : undefined;`;

export const press = `
  const [label] = arguments;
  const button = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.trim().includes(label));
  if (!button) throw new Error("no button " + label);
  button.click();`;

// The status line once it reports an outcome, success or error.
export const outcome = `
  const line = document.querySelector("[role=status]");
  return line && /status-(success|error)/.test(line.className) ? line.textContent : undefined;`;

// The value of `script` once it is not null (WebDriver gives null for undefined).
export function until(program, script, what, ms = 20000) {
  return waitFor(async () => (await program.execute(script)) ?? undefined, {
    ms,
    what,
  });
}

// The program started in a working folder of its own, with the fake yt-dlp in the user's tools
// folder, where the program looks first; its temporary folder and the fake's pid folder are in
// the working folder.
export async function startInWorkFolder(t) {
  const work = mkdtempSync(join(tmpdir(), "harvelo-window-work-"));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const storage = storageFolders(t);
  const tools = join(storage.data, "harvelo", "tools");
  mkdirSync(tools, { recursive: true, mode: 0o755 });
  copyFileSync(fakeYtDlp, join(tools, "yt-dlp"));
  chmodSync(join(tools, "yt-dlp"), 0o755);
  for (const folder of ["tmp", "pids"]) mkdirSync(join(work, folder));
  const setUp = `cd "${work}" && export TMPDIR="${work}/tmp" FAKE_YTDLP_PIDS="${work}/pids"`;
  const program = await startProgram(t, {
    storage,
    wrapper: { binary: "/bin/sh", args: ["-c", `${setUp} && exec "$0" "$@"`] },
  });
  assert.match(await serviceStart(program), /listening on 127\.0\.0\.1:/);
  return { program, work };
}

// The page with the terms accepted, shown again and taking input.
export async function openReadyPage(program) {
  await program.executeAsync(readyPage);
  await program.execute("location.reload()");
  await until(program, pageTakesInput, "the page to start");
}

// Answers the native dialog titled `title` once it shows: focuses it and does `keys` in it.
export async function inDialog(title, keys) {
  const dialog = await xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    `^${title}$`,
  );
  await xdotool("windowfocus", "--sync", dialog);
  await keys();
}

// Saves into `folder` under the name the save dialog proposes.
export function saveInto(folder) {
  return inDialog("Save File", async () => {
    await xdotool("key", "--delay", "50", "Home");
    await xdotool("type", "--delay", "20", `${folder}/`);
    await xdotool("key", "Return");
  });
}
