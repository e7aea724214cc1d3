// Local files in the real program: chosen in the native open dialog or dropped on the window,
// converted by the service where they lie (the page sends their path, never their bytes), with
// real ffmpeg, and saved through the native save dialog.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { startProgram, waitFor, xdotool } from "./lib/harness.mjs";
import {
  inDialog,
  openReadyPage,
  outcome,
  press,
  saveInto,
  startInWorkFolder,
  until,
} from "./lib/program_page.mjs";

// A two-second tone made by ffmpeg in a folder whose name needs decoding in a URI.
function makeTone(work) {
  const folder = join(work, "my music #1");
  mkdirSync(folder);
  const path = join(folder, "a tone.wav");
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    "sine=frequency=440:duration=2",
    path,
  ]);
  return { path, name: "a tone.wav", size: statSync(path).size };
}

// Opens `path` in the pick area's open dialog, which takes several files at once: typed whole
// into its location field, then Return until the dialog has gone (the field's completion may take
// the first one).
async function openInDialog(path) {
  await inDialog("Open Files", async () => {
    await xdotool("key", "--delay", "50", "ctrl+l");
    await xdotool("type", "--delay", "20", path);
  });
  for (let attempt = 0; attempt < 5; attempt++) {
    await xdotool("key", "Return");
    const gone = await waitFor(
      async () => ((await dialogShown("Open Files")) ? undefined : true),
      {
        ms: 3000,
        what: "the open dialog to close",
      },
    ).catch(() => false);
    if (gone) return;
  }
  throw new Error("the open dialog did not take the path");
}

async function dialogShown(title) {
  try {
    return (
      (await xdotool("search", "--onlyvisible", "--name", `^${title}$`)) !== ""
    );
  } catch {
    return false; // xdotool fails when no window matches
  }
}

// Records the fields of every form the page posts to /convert.
const recordConvertForms = `
  window.convertForms = [];
  const send = window.fetch;
  window.fetch = (input, init) => {
    if (String(input).endsWith("/convert") && init?.body instanceof FormData) {
      window.convertForms.push([...init.body.entries()].map(([name, value]) =>
        [name, typeof value === "string" ? value : "(file)"]));
    }
    return send(input, init);
  };`;

const chosenFile = `
  const name = document.getElementById("pick-name")?.textContent;
  return name && name !== "Click to choose a file"
    ? [name, document.getElementById("pick-detail").textContent] : undefined;`;

function codecOf(path) {
  return execFileSync("ffprobe", [
    ...[
      "-v",
      "error",
      "-select_streams",
      "a:0",
      "-show_entries",
      "stream=codec_name",
    ],
    ...["-of", "csv=p=0", path],
  ])
    .toString()
    .trim();
}

// Converts the chosen file to MP3, saves it into `work`, and checks the request and the result.
async function convertAndCheck(program, work, tone) {
  await program.execute(press, "Convert to MP3 →");
  // A refused or failed conversion ends in the status line, and no save dialog comes.
  const next = await waitFor(
    async () =>
      ((await dialogShown("Save File"))
        ? "dialog"
        : await program.execute(outcome)) ?? undefined,
    { ms: 30000, what: "the save dialog or the conversion's outcome" },
  );
  assert.equal(next, "dialog", "the conversion ends with the save dialog");
  await saveInto(work);
  // The page proposes the source's own name with the new extension.
  const saved = join(work, "a tone.mp3");
  const status = await until(
    program,
    outcome,
    "the outcome in the status line",
    30000,
  );
  assert.equal(status, `File saved to: ${saved}`);
  assert.equal(codecOf(saved), "mp3");
  assert.deepEqual(await program.execute("return window.convertForms"), [
    [
      ["path", tone.path],
      ["format", "mp3"],
      ["bitrate", "192"],
    ],
  ]);
  assert.equal(
    statSync(tone.path).size,
    tone.size,
    "the source stays as it was",
  );
}

test("a file chosen in the native open dialog is converted where it lies", async (t) => {
  const { program, work } = await startInWorkFolder(t);
  const tone = makeTone(work);
  await openReadyPage(program);
  await program.execute(recordConvertForms);
  await program.execute("document.getElementById('pick-area').click()");
  await openInDialog(tone.path);
  const shown = await until(program, chosenFile, "the chosen file on the page");
  assert.deepEqual(shown, [tone.name, `${(tone.size / 1024).toFixed(1)} KB`]);
  await convertAndCheck(program, work, tone);
});

test("a file dropped on the window reaches the page by its path and is converted there", async (t) => {
  const { program, work } = await startInWorkFolder(t);
  const tone = makeTone(work);
  await openReadyPage(program);
  await program.execute(recordConvertForms);
  await program.execute(press, "YouTube URL");
  // What the shell dispatches for a drop (app/bridge.hpp): the page goes to upload mode.
  await program.execute(
    `window.dispatchEvent(new CustomEvent("harvelo:file-drop", { detail: arguments[0] }))`,
    tone,
  );
  assert.deepEqual(
    await until(program, chosenFile, "the dropped file on the page"),
    [tone.name, `${(tone.size / 1024).toFixed(1)} KB`],
  );
  await convertAndCheck(program, work, tone);
});

const invoke = `
  const [command, args, done] = arguments;
  window.__HARVELO_BRIDGE__.invoke(command, args).then(
    (value) => done({ resolved: value }),
    (error) => done({ rejected: error.message }));`;

test("the open dialog answers null on Escape and refuses what it cannot honour", async (t) => {
  const program = await startProgram(t);
  const refused = await program.executeAsync(invoke, "plugin:dialog|open", {
    options: { multiple: true, directory: true },
  });
  assert.deepEqual(refused, {
    rejected:
      "bad arguments for plugin:dialog|open: it opens files or one folder",
  });
  const answer = program.executeAsync(invoke, "plugin:dialog|open", {
    options: { filters: [{ name: "Audio", extensions: ["wav"] }] },
  });
  await inDialog("Open File", () => xdotool("key", "Escape"));
  assert.deepEqual(await answer, { resolved: null });
});
