import { afterEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
import {
  chooseInWindow,
  FILE_DROP_EVENT,
  fileFromShell,
  OPEN_DIALOG_ARGS,
  onFileDrop,
  type LocalFile,
} from "./localFile";

afterEach(() => {
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

const tone = { path: "/home/jo/Musik/tone é.wav", name: "tone é.wav", size: 2048 };

describe("fileFromShell", () => {
  it("takes the shell's {path, name, size}", () => {
    expect(fileFromShell(tone)).toEqual({ kind: "path", ...tone });
    expect(fileFromShell({ ...tone, size: 0 })).toEqual({ kind: "path", ...tone, size: 0 });
  });

  it.each([
    ["null", null],
    ["a text", "/home/jo/tone.wav"],
    ["a relative path", { ...tone, path: "tone.wav" }],
    ["no path", { name: tone.name, size: tone.size }],
    ["a name that is no text", { ...tone, name: 7 }],
    ["a size in text", { ...tone, size: "2048" }],
    ["a negative size", { ...tone, size: -1 }],
    ["a size that is no number", { ...tone, size: Number.NaN }],
  ])("refuses %s", (_, value) => {
    expect(fileFromShell(value)).toBeNull();
  });
});

describe("chooseInWindow", () => {
  it.each([
    ["the chosen file", tone, { kind: "path", ...tone }],
    ["null when the dialog was cancelled", null, null],
  ])("asks the open dialog once and gives %s", async (_, answer, chosen) => {
    const invoke = vi.fn(async (..._args: unknown[]) => answer);
    installShell(invoke);
    await expect(chooseInWindow()).resolves.toEqual(chosen);
    expect(invoke.mock.calls).toEqual([["plugin:dialog|open", OPEN_DIALOG_ARGS]]);
  });

  it("rejects an answer that is not a file, and without the window's bridge", async () => {
    installShell(async () => ({ path: "relative" }));
    await expect(chooseInWindow()).rejects.toThrow("no usable file");
    delete window.__HARVELO_DESKTOP__;
    delete window.__HARVELO_BRIDGE__;
    await expect(chooseInWindow()).rejects.toThrow("bridge is missing");
  });

  it("offers one file, audio and video first, any file on request", () => {
    const [media, all] = OPEN_DIALOG_ARGS.options.filters;
    expect(media.extensions).toEqual(expect.arrayContaining(["mp3", "wav", "mp4", "mov"]));
    expect(all).toEqual({ name: "All files", extensions: ["*"] });
    expect(OPEN_DIALOG_ARGS.options).not.toHaveProperty("multiple");
  });
});

describe("onFileDrop", () => {
  it("hands on the dropped files that are usable until it is stopped", () => {
    const dropped: LocalFile[] = [];
    const stop = onFileDrop((file) => dropped.push(file));
    const drop = (detail: unknown) =>
      window.dispatchEvent(new CustomEvent(FILE_DROP_EVENT, { detail }));
    drop(tone);
    drop({ path: "x" });
    stop();
    drop(tone);
    expect(dropped).toEqual([{ kind: "path", ...tone }]);
  });
});
