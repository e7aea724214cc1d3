import { describe, expect, it } from "vitest";
import {
  FILE_DROP_EVENT,
  fileFromShell,
  OPEN_DIALOG_FILTERS,
  onFileDrop,
  type LocalFile,
} from "./localFile";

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

describe("OPEN_DIALOG_FILTERS", () => {
  it("offers audio and video first, any file on request", () => {
    const [media, all] = OPEN_DIALOG_FILTERS;
    expect(media.extensions).toEqual(expect.arrayContaining(["mp3", "wav", "mp4", "mov"]));
    expect(all).toEqual({ name: "All files", extensions: ["*"] });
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
