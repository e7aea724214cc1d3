import { describe, expect, it } from "vitest";
import { TOOLS_ALL_OK } from "../test/fakeService";
import { hasInstalledDeno, linkWarning, readToolsReport, shownVersion } from "./tools";

const OLD_YTDLP = { ...TOOLS_ALL_OK.ytdlp, verdict: "old", ageDays: 1382, advice: "Update it." };
const NO_YTDLP = { ...TOOLS_ALL_OK.ytdlp, path: null, version: null, verdict: "missing" };
const NO_RUNTIME = { verdict: "missing", advice: "Install deno." };

describe("linkWarning", () => {
  it.each([
    ["every tool in order", {}, null],
    [
      "an old yt-dlp",
      { ytdlp: OLD_YTDLP },
      "yt-dlp is 1382 days old: YouTube links may fail. Open Tools to update it.",
    ],
    [
      "an old yt-dlp of unknown age",
      { ytdlp: { ...OLD_YTDLP, ageDays: null } },
      "yt-dlp is out of date: YouTube links may fail. Open Tools to update it.",
    ],
    [
      "no yt-dlp that runs",
      { ytdlp: NO_YTDLP },
      "yt-dlp could not be run: YouTube links will fail. Open Tools.",
    ],
    [
      "no JavaScript runtime",
      { runtimes: [], javascript: NO_RUNTIME },
      "No usable JavaScript runtime for yt-dlp was found: YouTube links may fail. Open Tools.",
    ],
    [
      "an old yt-dlp and no JavaScript runtime",
      { ytdlp: OLD_YTDLP, javascript: NO_RUNTIME },
      "yt-dlp is 1382 days old and has no usable JavaScript runtime: YouTube links may fail. Open Tools.",
    ],
    [
      "no yt-dlp and no JavaScript runtime",
      { ytdlp: NO_YTDLP, javascript: NO_RUNTIME },
      "yt-dlp could not be run and has no usable JavaScript runtime: YouTube links will fail. Open Tools.",
    ],
    ["a missing ffmpeg only", { ffmpeg: { ...TOOLS_ALL_OK.ffmpeg, verdict: "missing" } }, null],
    ["an old yt-dlp while the probes still run", { checked: false, ytdlp: OLD_YTDLP }, null],
    ["no JavaScript verdict yet", { javascript: null, runtimes: [] }, null],
  ])("%s: %j", (_, change, warning) => {
    expect(linkWarning(readToolsReport({ ...TOOLS_ALL_OK, ...change }))).toBe(warning);
  });

  it("says nothing without a report", () => {
    expect(linkWarning(null)).toBeNull();
  });
});

describe("readToolsReport", () => {
  it("reads the service's answer, absent values as empty", () => {
    const report = readToolsReport({
      ...TOOLS_ALL_OK,
      ffmpeg: {
        ...TOOLS_ALL_OK.ffmpeg,
        encoders: { aac: true, libmp3lame: false, libvorbis: null },
      },
      ytdlp: { ...NO_YTDLP, releaseDate: null, ageDays: null, advice: "Install it." },
      runtimes: [
        { name: "qjs", path: "/usr/bin/qjs", version: null, verdict: "old" },
        { name: "deno", path: "/h/deno", version: "2.1.4", verdict: "ok", installed: true },
      ],
      javascript: { verdict: "ok", advice: null, uses: { name: "deno", path: "/h/deno" } },
    });
    expect(report.ffmpeg?.missingEncoders).toEqual(["libmp3lame", "libvorbis"]);
    expect(report.ytdlp).toEqual({
      path: "",
      version: "",
      verdict: "missing",
      advice: "Install it.",
      releaseDate: "",
      ageDays: null,
    });
    expect(report.runtimes).toEqual([
      {
        name: "qjs",
        path: "/usr/bin/qjs",
        version: "",
        verdict: "old",
        advice: "",
        installed: false,
      },
      {
        name: "deno",
        path: "/h/deno",
        version: "2.1.4",
        verdict: "ok",
        advice: "",
        installed: true,
      },
    ]);
    expect(report.javascript).toEqual({
      verdict: "ok",
      advice: "",
      uses: { name: "deno", path: "/h/deno" },
    });
    expect(hasInstalledDeno(report)).toBe(true);
    expect(hasInstalledDeno(readToolsReport(TOOLS_ALL_OK))).toBe(false);
  });

  it.each([null, "nonsense", [], { checked: "yes", runtimes: {} }])(
    "takes %j for a report of nothing known",
    (body) => {
      expect(readToolsReport(body)).toEqual({
        checked: false,
        updating: false,
        denoUpdating: false,
        ffmpeg: null,
        ytdlp: null,
        runtimes: [],
        javascript: null,
      });
    },
  );
});

describe("shownVersion", () => {
  it.each([
    [
      "ffmpeg",
      "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers",
      "5.1.9-0+deb12u1",
    ],
    ["ffmpeg", "n7.1", "n7.1"],
    ["ffmpeg", "", ""],
  ])("%s %j is shown as %j", (tool, version, shown) => {
    expect(shownVersion(tool, version)).toBe(shown);
  });
});
