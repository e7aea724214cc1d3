// Video links in the real program: the page, the service inside the program, the fake yt-dlp of
// the C++ tests as the service's yt-dlp, real ffmpeg and the native save dialog.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { waitFor } from "./lib/harness.mjs";
import {
  openReadyPage,
  outcome,
  press,
  saveInto,
  startInWorkFolder,
  until,
} from "./lib/program_page.mjs";

// Types into the link field as a person would, through React's own value tracking.
const fillLink = `
  const [text] = arguments;
  const field = document.getElementById("video-url");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));`;

test("audio from a link converts through yt-dlp and ffmpeg and is saved where the dialog says", async (t) => {
  const started = await startInWorkFolder(t);
  if (!started) return;
  const { program, work } = started;
  await openReadyPage(program);
  await program.execute(press, "YouTube URL");
  await program.execute(fillLink, "https://youtu.be/Ab3_dE-fG9h");
  await program.execute(press, "Convert to MP3 →");
  await saveInto(work);

  // Offered under the video's title (A "quoted" title é), made a safe file name.
  const saved = join(work, "A _quoted_ title é.mp3");
  const status = await until(program, outcome, "the outcome in the status line", 30000);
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
