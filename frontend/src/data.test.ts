import { describe, expect, it } from "vitest";
import { formatBytes, resolutionText } from "./data";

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
