import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
import { fakeService, json } from "../test/fakeService";
import { deliverFile, extensionOf, folderOf, SAVE_FOLDER_KEY } from "./delivery";
import type { StatusKind } from "./service";

const LOST = "Could not connect to the local service. Please restart the app.";

let statuses: [string, StatusKind | undefined][];
const showStatus = (text: string, kind?: StatusKind) => statuses.push([text, kind]);

beforeEach(() => {
  statuses = [];
});
afterEach(() => {
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

it.each([
  ["converted.mp3", "mp3"],
  ["youtube-video.mp4", "mp4"],
  ["archive.tar.gz", "gz"],
  ["download", "bin"],
])("offers %s under the extension %s", (name, ext) => {
  expect(extensionOf(name)).toBe(ext);
});

describe("inside the program's window", () => {
  /** A window shell whose save dialog answers `answer`; gives the dialog's calls. */
  function shell(answer: () => Promise<unknown>) {
    const dialog = vi.fn((..._args: unknown[]) => answer());
    installShell(dialog);
    return dialog;
  }

  it("asks the save dialog with the name and one filter, then moves the file to the exact path", async () => {
    const path = "/home/jo/Musik/Grüße aus 東京 (1).flac";
    const invoke = shell(async () => path);
    const service = fakeService({ "POST /save": () => json({ path, saved: true }) });

    await expect(deliverFile("d-1", "converted.flac", showStatus)).resolves.toBe(path);

    expect(invoke).toHaveBeenCalledExactlyOnceWith("plugin:dialog|save", {
      options: { defaultPath: "converted.flac", filters: [{ name: "File", extensions: ["flac"] }] },
    });
    const [save] = service.calls;
    expect(save.body).toEqual({ downloadId: "d-1", path });
    expect(new Headers(save.init?.headers).get("Content-Type")).toBe("application/json");
    expect(statuses).toEqual([]);
  });

  it("sends nothing when the dialog is cancelled", async () => {
    shell(async () => null);
    const service = fakeService({});
    await expect(deliverFile("d-1", "converted.mp3", showStatus)).resolves.toBeNull();
    expect(service.calls).toEqual([]);
    expect(statuses).toEqual([["Save cancelled.", "info"]]);
  });

  it("shows its own words, not the service's, when the save is refused", async () => {
    shell(async () => "/tmp/a.mp3");
    fakeService({
      "POST /save": () => json({ detail: "Download expired or not found. Please try again." }, 400),
    });
    await expect(deliverFile("d-1", "converted.mp3", showStatus)).resolves.toBeNull();
    expect(statuses).toEqual([["Failed to save the file.", "error"]]);
  });

  it("asks again where to save when the service could not write the file, and keeps the reason", async () => {
    const places = ["/media/full/song.mp3", "/home/jo/song.mp3"];
    const dialog = shell(async () => places.shift());
    const service = fakeService({
      "POST /save": (call) =>
        (call.body as { path: string }).path.startsWith("/media/full")
          ? json({ detail: "There is not enough space on /media/full." }, 500)
          : json({ path: "/home/jo/song.mp3", saved: true }),
    });

    await expect(deliverFile("d-1", "song.mp3", showStatus)).resolves.toBe("/home/jo/song.mp3");

    expect(dialog).toHaveBeenCalledTimes(2);
    expect(service.callsTo("POST /save").map((c) => c.body)).toEqual([
      { downloadId: "d-1", path: "/media/full/song.mp3" },
      { downloadId: "d-1", path: "/home/jo/song.mp3" },
    ]);
    expect(statuses).toEqual([
      ["There is not enough space on /media/full. Choose another place.", "error"],
    ]);
  });

  it("proposes the next name in the folder of the last save", async () => {
    const places = ["/home/jo/Musik/Song.mp3", "/srv/Clip.mp4"];
    const dialog = shell(async () => places.shift());
    fakeService({ "POST /save": (call) => json({ path: (call.body as { path: string }).path }) });

    await deliverFile("d-1", "Song.mp3", showStatus);
    expect(window.localStorage.getItem(SAVE_FOLDER_KEY)).toBe("/home/jo/Musik");
    await deliverFile("d-2", "Clip.mp4", showStatus);

    expect(dialog.mock.calls.map(([, args]) => args)).toEqual([
      { options: { defaultPath: "Song.mp3", filters: [{ name: "File", extensions: ["mp3"] }] } },
      {
        options: {
          defaultPath: "/home/jo/Musik/Clip.mp4",
          filters: [{ name: "File", extensions: ["mp4"] }],
        },
      },
    ]);
    expect(window.localStorage.getItem(SAVE_FOLDER_KEY)).toBe("/srv");
  });

  it("keeps the folder of the last save when a save fails or is cancelled", async () => {
    window.localStorage.setItem(SAVE_FOLDER_KEY, "/home/jo/");
    const places = ["/media/full/a.mp3", null];
    const dialog = shell(async () => places.shift());
    fakeService({ "POST /save": () => json({ detail: "There is not enough space." }, 500) });

    await expect(deliverFile("d-1", "a.mp3", showStatus)).resolves.toBeNull();

    expect(dialog.mock.calls.map(([, args]) => args)).toEqual([
      {
        options: {
          defaultPath: "/home/jo/a.mp3",
          filters: [{ name: "File", extensions: ["mp3"] }],
        },
      },
      {
        options: {
          defaultPath: "/home/jo/a.mp3",
          filters: [{ name: "File", extensions: ["mp3"] }],
        },
      },
    ]);
    expect(window.localStorage.getItem(SAVE_FOLDER_KEY)).toBe("/home/jo/");
  });

  it.each([
    ["/home/jo/a.mp3", "/home/jo"],
    ["/a.mp3", "/"],
    ["a.mp3", null],
  ])("the folder of %j is %j", (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it.each([
    [
      "the bridge refuses the command",
      () => shell(() => Promise.reject(new Error("denied"))),
      "Could not open the save dialog.",
    ],
    [
      "the bridge is missing",
      () => (window.__HARVELO_DESKTOP__ = true),
      "Could not open the save dialog.",
    ],
    [
      "the service cannot be reached",
      () => {
        shell(async () => "/tmp/a.mp3");
        fakeService({ "POST /save": () => new TypeError("Failed to fetch") });
      },
      LOST,
    ],
  ])("reports a save that fails because %s", async (_, arrange, message) => {
    arrange();
    await expect(deliverFile("d-1", "converted.mp3", showStatus)).resolves.toBeNull();
    expect(statuses).toEqual([[message, "error"]]);
  });
});

describe("in a plain browser", () => {
  beforeEach(() => {
    URL.createObjectURL = vi.fn(() => "blob:harvelo/1");
    URL.revokeObjectURL = vi.fn();
  });

  it("fetches the file once and offers it under the suggested name", async () => {
    const clicks: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicks.push({ href: this.href, download: this.download });
    });
    const service = fakeService({ "GET /download/*": () => new Response("ID3 bytes") });

    await expect(deliverFile("d-9", "youtube-audio.ogg", showStatus)).resolves.toBe(
      "youtube-audio.ogg",
    );

    expect(service.calls.map((c) => c.path)).toEqual(["/download/d-9"]);
    expect(clicks).toEqual([{ href: "blob:harvelo/1", download: "youtube-audio.ogg" }]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:harvelo/1");
    expect(statuses).toEqual([]);
  });

  it.each([
    [
      "refused",
      () => json({ detail: "Download expired or not found." }, 404),
      "Failed to download the file.",
    ],
    ["unreachable", () => new TypeError("Failed to fetch"), LOST],
  ])("reports a download that is %s", async (_, answer, message) => {
    fakeService({ "GET /download/*": answer });
    await expect(deliverFile("d-9", "converted.mp3", showStatus)).resolves.toBeNull();
    expect(statuses).toEqual([[message, "error"]]);
  });
});
