// The script bridge: refused commands, and the native save dialog driven with xdotool.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startProgram, xdotool } from "./lib/harness.mjs";

const invoke = `
  const [command, args, done] = arguments;
  window.__HARVELO_BRIDGE__.invoke(command, args).then(
    (value) => done({ resolved: value }),
    (error) => done({ rejected: error.message }));`;

test("commands outside the grant, or not implemented by the shell, reject", async (t) => {
  const program = await startProgram(t);
  const refusals = [
    ["plugin:window|set_position", "command not allowed: plugin:window|set_position"],
    ["plugin:window|set_size", "command not allowed: plugin:window|set_size"],
    ["plugin:window|close", "command not allowed: plugin:window|close"],
    ["plugin:shell|open", "command not allowed: plugin:shell|open"],
    ["plugin:dialog|message", "command not implemented: plugin:dialog|message"],
    ["plugin:window|title", "command not implemented: plugin:window|title"],
  ];
  for (const [command, message] of refusals) {
    assert.deepEqual(await program.executeAsync(invoke, command, {}), { rejected: message });
  }
});

const saveArgs = {
  options: { defaultPath: "converted.mp3", filters: [{ name: "File", extensions: ["mp3"] }] },
};

// Opens the save dialog from the page, does `keys` in it, and gives the bridge's answer.
async function saveWith(program, keys) {
  const answer = program.executeAsync(invoke, "plugin:dialog|save", saveArgs);
  const dialog = await xdotool("search", "--sync", "--onlyvisible", "--name", "^Save File$");
  await xdotool("windowfocus", "--sync", dialog);
  await keys();
  return answer;
}

test("the save dialog proposes the page's name and answers the chosen path", async (t) => {
  const folder = mkdtempSync(join(tmpdir(), "harvelo save "));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const program = await startProgram(t);
  // Typed in front of the proposed name, the folder makes the full path.
  const answer = await saveWith(program, async () => {
    await xdotool("key", "--delay", "50", "Home");
    await xdotool("type", "--delay", "20", `${folder}/`);
    await xdotool("key", "Return");
  });
  assert.deepEqual(answer, { resolved: join(folder, "converted.mp3") });
});

test("Escape closes the save dialog and answers null", async (t) => {
  const program = await startProgram(t);
  const answer = await saveWith(program, () => xdotool("key", "Escape"));
  assert.deepEqual(answer, { resolved: null });
});
