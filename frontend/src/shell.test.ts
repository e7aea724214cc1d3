import { afterEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
import {
  chooseFolder,
  insideWindow,
  notifyBatchFinished,
  openFiles,
  showInFolder,
  type FileFilter,
} from "./shell";

afterEach(() => {
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

/** A window shell whose bridge answers every command with `answer`; gives its calls. */
function shellAnswering(answer: unknown) {
  const invoke = vi.fn(async (..._args: unknown[]) => answer);
  installShell(invoke);
  return invoke;
}

const tone = { path: "/home/jo/Musik/tone é.wav", name: "tone é.wav", size: 2048 };
const clip = { path: "/home/jo/clip.mp4", name: "clip.mp4", size: 0 };
const filters: FileFilter[] = [{ name: "Audio", extensions: ["mp3", "wav"] }];

describe("openFiles", () => {
  it.each([
    [
      "the chosen files in order",
      [tone, clip],
      [
        { kind: "path", ...tone },
        { kind: "path", ...clip },
      ],
    ],
    ["null when the dialog was cancelled", null, null],
  ])("asks the open dialog for several files and gives %s", async (_, answer, chosen) => {
    const invoke = shellAnswering(answer);
    await expect(openFiles(filters)).resolves.toEqual(chosen);
    expect(invoke.mock.calls).toEqual([
      ["plugin:dialog|open", { options: { multiple: true, filters } }],
    ]);
  });

  it.each([
    ["one file, not a list", tone],
    ["an empty list", []],
    ["a list with a relative path", [tone, { ...clip, path: "clip.mp4" }]],
    ["a list of texts", ["/home/jo/clip.mp4"]],
  ])("rejects %s", async (_, answer) => {
    shellAnswering(answer);
    await expect(openFiles(filters)).rejects.toThrow("no usable files");
  });
});

describe("chooseFolder", () => {
  it.each([
    ["in the given folder", "/home/jo/Music", { directory: true, defaultPath: "/home/jo/Music" }],
    ["where the dialog likes without one", undefined, { directory: true }],
    ["where the dialog likes for an empty one", "", { directory: true }],
  ])("opens the folder chooser %s", async (_, start, options) => {
    const invoke = shellAnswering("/home/jo/Downloads");
    await expect(chooseFolder(start)).resolves.toBe("/home/jo/Downloads");
    expect(invoke.mock.calls).toEqual([["plugin:dialog|open", { options }]]);
  });

  it("gives null when cancelled and rejects what is no absolute path", async () => {
    shellAnswering(null);
    await expect(chooseFolder()).resolves.toBeNull();
    for (const answer of ["Downloads", 7, { path: "/home/jo" }]) {
      shellAnswering(answer);
      await expect(chooseFolder()).rejects.toThrow("no usable folder");
    }
  });
});

describe("showInFolder", () => {
  it("asks the shell to show the file and passes on its refusal", async () => {
    const invoke = shellAnswering(null);
    await expect(showInFolder("/home/jo/a b.mp3")).resolves.toBeUndefined();
    expect(invoke.mock.calls).toEqual([
      ["plugin:shell|show-in-folder", { path: "/home/jo/a b.mp3" }],
    ]);
    installShell(async () => {
      throw new Error("no such file: /home/jo/a b.mp3");
    });
    await expect(showInFolder("/home/jo/a b.mp3")).rejects.toThrow("no such file");
  });
});

describe("notifyBatchFinished", () => {
  it.each([
    ["sent", true, true],
    ["not sent while the window is active", false, false],
  ])("says whether a notification was %s", async (_, answer, sent) => {
    const invoke = shellAnswering(answer);
    await expect(notifyBatchFinished(3, 1)).resolves.toBe(sent);
    expect(invoke.mock.calls).toEqual([
      ["plugin:notification|batch-finished", { saved: 3, failed: 1 }],
    ]);
  });
});

describe("without the window's bridge", () => {
  it("every call rejects and nothing is inside a window", async () => {
    expect(insideWindow()).toBe(false);
    await expect(openFiles(filters)).rejects.toThrow("bridge is missing");
    await expect(chooseFolder()).rejects.toThrow("bridge is missing");
    await expect(showInFolder("/home/jo/a.mp3")).rejects.toThrow("bridge is missing");
    await expect(notifyBatchFinished(1, 0)).rejects.toThrow("bridge is missing");
  });
});
