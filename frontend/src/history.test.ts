import { describe, expect, it } from "vitest";
import { entryName, parseHistory, savedDate, type HistoryEntry } from "./history";

const SONG: HistoryEntry = {
  id: 7,
  source: "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
  title: "Song",
  format: "mp3",
  path: "/home/u/Music/Song.mp3",
  size: 4096,
  duration: 213,
  savedAt: "2026-12-17T01:02:03Z",
};

describe("the history's answer", () => {
  const broken: [string, unknown][] = [
    ["no id", { ...SONG, id: undefined }],
    ["an id of text", { ...SONG, id: "7" }],
    ["an id of zero", { ...SONG, id: 0 }],
    ["a fractional size", { ...SONG, size: 1.5 }],
    ["a negative size", { ...SONG, size: -1 }],
    ["a relative path", { ...SONG, path: "Song.mp3" }],
    ["no title", { ...SONG, title: null }],
    ["a duration of text", { ...SONG, duration: "3:33" }],
    ["no time", { ...SONG, savedAt: 1 }],
    ["no object", "entry"],
    ["null", null],
  ];

  it.each(broken)("leaves out an entry with %s", (_, item) => {
    expect(parseHistory({ entries: [item, SONG] })).toEqual([SONG]);
  });

  it.each([
    ["null", null],
    ["no list", { entries: "none" }],
    ["another shape", [SONG]],
  ])("reads %s as an empty history", (_, body) => {
    expect(parseHistory(body)).toEqual([]);
  });

  it("keeps the service's order and reads a missing duration as none", () => {
    const older = { ...SONG, id: 3, title: "", duration: null };
    const { duration: _, ...noDuration } = { ...SONG, id: 9 };
    expect(parseHistory({ entries: [noDuration, SONG, older] })).toEqual([
      { ...SONG, id: 9, duration: null },
      SONG,
      older,
    ]);
  });

  it("names an entry by its title, else by its file, and words the time locally", () => {
    expect(entryName(SONG)).toBe("Song");
    expect(entryName({ ...SONG, title: "" })).toBe("Song.mp3");
    expect(savedDate(SONG.savedAt)).toBe(
      new Date(Date.UTC(2026, 11, 17, 1, 2, 3)).toLocaleString(undefined, {
        dateStyle: "medium",
        timeStyle: "short",
      }),
    );
    expect(savedDate("yesterday")).toBe("yesterday");
  });
});
