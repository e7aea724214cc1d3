// Video links in the real program: the page, the service inside the program, the fake yt-dlp of
// the C++ tests as the service's yt-dlp, real ffmpeg and the native save dialog.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  serviceStart,
  startProgram,
  waitFor,
  xdotool,
} from "./lib/harness.mjs";

const fakeYtDlp = new URL("../../tests/fixtures/fake-yt-dlp", import.meta.url).pathname;

// Accepts the consent once, and waits until the splash is gone and the page takes input.
const readyPage = `
  const done = arguments[0];
  localStorage.setItem("harvelo-consent", "accepted");
  done();`;

const pageTakesInput = `
  const mode = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.includes("YouTube URL"));
  return mode && !mode.closest("[inert]") && !document.querySelector(".splash") ? true : undefined;`;

// Types into the link field as a person would, through React's own value tracking.
const fillLink = `
  const [text] = arguments;
  const field = document.getElementById("video-url");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));`;

const press = `
  const [label] = arguments;
  const button = [...document.querySelectorAll("button")]
    .find((b) => b.textContent.trim().includes(label));
  if (!button) throw new Error("no button " + label);
  button.click();`;

// The status line once it reports an outcome, success or error.
const outcome = `
  const line = document.querySelector("[role=status]");
  return line && /status-(success|error)/.test(line.className) ? line.textContent : undefined;`;

// The program started in a working folder of its own holding the fake yt-dlp, which the program
// finds there first; its temporary folder and the fake's pid folder are in it too.
async function startInWorkFolder(t) {
  const work = mkdtempSync(join(tmpdir(), "harvelo-window-links-"));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  copyFileSync(fakeYtDlp, join(work, "yt-dlp"));
  chmodSync(join(work, "yt-dlp"), 0o755);
  for (const folder of ["tmp", "pids"]) mkdirSync(join(work, folder));
  const setUp = `cd "${work}" && export TMPDIR="${work}/tmp" FAKE_YTDLP_PIDS="${work}/pids"`;
  const program = await startProgram(t, {
    wrapper: { binary: "/bin/sh", args: ["-c", `${setUp} && exec "$0" "$@"`] },
  });
  assert.match(await serviceStart(program), /listening on 127\.0\.0\.1:/);
  return { program, work };
}

test("audio from a link converts through yt-dlp and ffmpeg and is saved where the dialog says", async (t) => {
  const started = await startInWorkFolder(t);
  if (!started) return;
  const { program, work } = started;
  await program.executeAsync(readyPage);
  await program.execute("location.reload()");
  // WebDriver gives null for undefined: waitFor goes on until a value comes.
  const until = async (script) => (await program.execute(script)) ?? undefined;
  await waitFor(() => until(pageTakesInput), { ms: 20000, what: "the page to start" });
  await program.execute(press, "YouTube URL");
  await program.execute(fillLink, "https://youtu.be/Ab3_dE-fG9h");
  await program.execute(press, "Convert to MP3 →");

  const dialog = await xdotool("search", "--sync", "--onlyvisible", "--name", "^Save File$");
  await xdotool("windowfocus", "--sync", dialog);
  await xdotool("key", "--delay", "50", "Home");
  await xdotool("type", "--delay", "20", `${work}/`);
  await xdotool("key", "Return");

  const saved = join(work, "youtube-audio.mp3");
  const status = await waitFor(() => until(outcome), {
    ms: 30000,
    what: "the outcome in the status line",
  });
  assert.equal(status, `Audio saved to: ${saved}`);
  assert.ok(existsSync(saved), "the file is where the dialog said");
  const codec = execFileSync("ffprobe", [
    "-v",
    "error",
    "-select_streams",
    "a:0",
    "-show_entries",
    "stream=codec_name",
    "-of",
    "csv=p=0",
    saved,
  ])
    .toString()
    .trim();
  assert.equal(codec, "mp3");
});

test("closing the window during a download ends yt-dlp and what it started, and its work folder", async (t) => {
  const started = await startInWorkFolder(t);
  if (!started) return;
  const { program, work } = started;
  const answer = await program.executeAsync(`const done = arguments[0];
    const form = new FormData();
    form.append("url", "https://youtu.be/silentLong0");
    form.append("format", "mp3");
    window.__HARVELO_BRIDGE__.invoke("plugin:service|connection")
      .then(({ service, token }) => fetch(service + "/youtube/convert",
        { method: "POST", body: form, headers: { Authorization: "Bearer " + token } }))
      .then((r) => r.json()).then(done, (e) => done({ error: String(e) }));`);
  assert.ok(answer.taskId, JSON.stringify(answer));
  const pidOf = (name) => {
    const file = join(work, "pids", name);
    return existsSync(file) ? readFileSync(file, "utf8") : undefined;
  };
  const ytdlp = await waitFor(() => pidOf("yt-dlp"), { what: "yt-dlp to go quiet" });
  const helper = pidOf("helper");
  // The service works in a folder of its user's own inside its TMPDIR.
  const own = join(work, "tmp", `harvelo-${process.getuid()}`);
  const workFolders = () => readdirSync(own).filter((n) => n.startsWith("ytaudio-"));
  assert.equal(workFolders().length, 1);

  await program.stop();
  await waitFor(() => (existsSync(`/proc/${ytdlp}`) ? undefined : true), {
    ms: 1000,
    what: "yt-dlp to end",
  });
  assert.equal(existsSync(`/proc/${helper}`), false, "what yt-dlp started is gone");
  assert.deepEqual(workFolders(), []);
});
