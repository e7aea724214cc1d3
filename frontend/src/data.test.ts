import { describe, expect, it } from "vitest";
import { formatBytes, formatFigure, resolutionText } from "./data";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.00 MB"],
    [5242880, "5.00 MB"],
    [150 * 1048576 + 1, "150.00 MB"],
  ])("%i bytes read %s", (n, shown) => {
    expect(formatBytes(n)).toBe(shown);
  });
});

describe("resolutionText", () => {
  it.each([
    [{ format_id: "137", resolution: "1080p", filesize: 47500000 }, "1080p — 45.3 MB"],
    [{ format_id: "18", resolution: "360p", filesize: 0 }, "360p"],
    [{ format_id: "best", resolution: "best", filesize: 0 }, "best"],
    [{ format_id: "22", resolution: "720p", filesize: 1 }, "720p — 0.0 MB"],
  ])("%o reads %s", (row, shown) => {
    expect(resolutionText(row)).toBe(shown);
  });
});

describe("formatFigure", () => {
  it.each<[number | null, boolean, string]>([
    [null, false, "—"],
    [null, true, "—"],
    [Number.NaN, false, "—"],
    [-1, false, "—"],
    [0, false, "0 B"],
    [999, false, "999 B"],
    [1000, false, "1.0 kB"],
    [1536, false, "1.5 kB"],
    [999_949, false, "999.9 kB"],
    [999_950, false, "1.0 MB"],
    [1_048_576, false, "1.0 MB"],
    [12_345_678, false, "12.3 MB"],
    [1_500_000, true, "1.5 MB/s"],
    [678.14 * 1024, true, "694.4 kB/s"],
    [999.6, true, "1.0 kB/s"],
    [3_200_000_000, false, "3.2 GB"],
    [5e15, false, "5000.0 TB"],
  ])("%s bytes (per second: %s) read %s", (n, perSecond, shown) => {
    expect(formatFigure(n, perSecond)).toBe(shown);
  });
});
