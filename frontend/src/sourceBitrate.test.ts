import { describe, expect, it } from "vitest";

import { bitrateHint, bitrateOf } from "./sourceBitrate";

describe("the hint beside the MP3 bit rate", () => {
  it.each<[string, string, number | null, string | null]>([
    [
      "mp3",
      "320",
      128,
      "The source's audio is about 128 kbit/s: 320 kbit/s makes the file larger, not better.",
    ],
    [
      "mp3",
      "192",
      160,
      "The source's audio is about 160 kbit/s: 192 kbit/s makes the file larger, not better.",
    ],
    ["mp3", "128", 128, null],
    ["mp3", "128", 160, null],
    ["mp3", "320", null, null],
    ["flac", "320", 128, null],
  ])("%s at %s kbit/s from %s kbit/s", (format, chosen, source, hint) => {
    expect(bitrateHint(format, chosen, source)).toBe(hint);
  });

  it.each<[unknown, number | null]>([
    [129.4, 129],
    [320, 320],
    [0, null],
    [-5, null],
    [null, null],
    ["128", null],
    [Number.NaN, null],
  ])("reads the service's bit rate %s as %s", (value, kbps) => {
    expect(bitrateOf(value)).toBe(kbps);
  });
});
