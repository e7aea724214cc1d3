import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
import { deferred, fakeService, json } from "../test/fakeService";
import { advance, button, choose, press, renderPage, typeLink } from "../test/page";
import { savedBeforeText, savedInFormat, videoKey } from "./savedBefore";

const watch = (id: string) => `https://www.youtube.com/watch?v=${id}`;
const SAVED = {
  id: 1,
  source: watch("pl000000002"),
  title: "Song 2",
  format: "mp3",
  path: "/home/jo/Music/Song 2.mp3",
  size: 10,
  duration: 1,
  savedAt: "2026-12-16T10:00:00Z",
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

describe("saved before", () => {
  it.each([
    [watch("Ab3_dE-fG9h"), "Ab3_dE-fG9h"],
    ["https://youtu.be/Ab3_dE-fG9h?t=3", "Ab3_dE-fG9h"],
    ["https://m.youtube.com/shorts/Ab3_dE-fG9h", "Ab3_dE-fG9h"],
    [`${watch("Ab3_dE-fG9h")}&list=PL1`, "Ab3_dE-fG9h"],
    ["https://www.youtube.com/watch?v=short", "https://www.youtube.com/watch?v=short"],
    ["https://example.com/v/Ab3_dE-fG9h", "https://example.com/v/Ab3_dE-fG9h"],
    ["not a link", "not a link"],
  ])("names %s by %s", (link, key) => {
    expect(videoKey(link)).toBe(key);
  });

  it("keeps the newest save of each video in the format asked for", () => {
    const older = { ...SAVED, id: 0, path: "/old.mp3" };
    const flac = { ...SAVED, id: 2, format: "flac" };
    const saved = savedInFormat([flac, SAVED, older], "mp3");
    expect([...saved.keys()]).toEqual(["pl000000002"]);
    expect(saved.get("pl000000002")?.path).toBe(SAVED.path);
    expect(savedBeforeText(SAVED)).toMatch(
      /^Already saved on .*2026.* to \/home\/jo\/Music\/Song 2\.mp3$/,
    );
  });
});

describe("the queue on the page", () => {
  const queue = () => screen.getByRole("region", { name: "Queue" });

  it("adds several links at once, holding the one saved before until asked again", async () => {
    const service = fakeService({
      "GET /history": () => json({ entries: [SAVED] }),
      "GET /youtube/info": (call) =>
        json({ title: `Title of ${call.url.searchParams.get("url")?.slice(-11)}` }),
      "POST /youtube/convert": () => json({ taskId: "t-1" }),
      "GET /tasks": () =>
        json({ tasks: [{ id: "t-1", status: "running", phase: "download", progress: 40 }] }),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink(`${watch("pl000000001")} ${watch("pl000000002")}`);
    await press(button("Add 2 links to the queue"));
    await advance(400);
    const rows = within(queue()).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector(".queue-title")?.textContent)).toEqual([
      "Title of pl000000001",
      "Title of pl000000002",
    ]);
    expect(rows[0]).toHaveTextContent("Downloading 40%");
    expect(rows[1]).toHaveTextContent(/Already saved on .* to \/home\/jo\/Music\/Song 2\.mp3/);
    expect(service.callsTo("POST /youtube/convert")).toHaveLength(1);

    // Its bit rate changes while it waits; the running item's choices no longer can.
    expect(within(rows[0]).getByLabelText(/Bit rate of/)).toBeDisabled();
    await choose(within(rows[1]).getByLabelText(/Bit rate of/), "320");
    await press(within(rows[1]).getByRole("button", { name: "Download again" }), 10);
    expect(
      service.callsTo("POST /youtube/convert").map((c) => [c.body?.url, c.body?.bitrate]),
    ).toEqual([
      [watch("pl000000001"), "192"],
      [watch("pl000000002"), "320"],
    ]);
  });

  it("lists a playlist with its entries checked but those saved before, and adds the checked ones", async () => {
    const entries = [1, 2, 3].map((n) => ({
      id: `pl00000000${n}`,
      title: `Song ${n}`,
      url: watch(`pl00000000${n}`),
      duration: 61 * n,
    }));
    const service = fakeService({
      "GET /history": () => json({ entries: [SAVED] }),
      "GET /playlist": () => json({ title: "Mix", entries }),
      "POST /youtube/convert": () => json({ taskId: "t-1" }),
      "GET /tasks": () => json({ tasks: [] }),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink("https://www.youtube.com/playlist?list=PLmix");
    await press(button("Look Up Video Info"), 10);
    const dialog = screen.getByRole("dialog");
    expect(service.callsTo("GET /playlist")[0].url.searchParams.get("url")).toBe(
      "https://www.youtube.com/playlist?list=PLmix",
    );
    expect(within(dialog).getByText("2 of 3 chosen")).toBeInTheDocument();
    expect(within(dialog).getByText("1:01")).toBeInTheDocument();
    expect(within(dialog).getByText(/Already saved on/)).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("checkbox", { name: /Song 3/ }));
    });
    await press(within(dialog).getByRole("button", { name: "Add 1 to the queue" }), 10);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(within(queue()).getByText("Song 1")).toBeInTheDocument();
    expect(service.callsTo("GET /youtube/info")).toHaveLength(0);
  });

  it("says why a playlist could not be read", async () => {
    fakeService({
      "GET /history": () => json({ entries: [] }),
      "GET /playlist": () => json({ detail: "This link is not a playlist or a channel." }, 400),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink("https://www.youtube.com/@someone");
    await press(button("Look Up Video Info"), 10);
    expect(within(screen.getByRole("dialog")).getByRole("alert")).toHaveTextContent(
      "This link is not a playlist or a channel.",
    );
  });

  it("offers the whole playlist of a video link inside one, while the lookup takes the video", async () => {
    const service = fakeService({
      "GET /youtube/info": () => json({ title: "One" }),
      "GET /history": () => json({ entries: [] }),
      "GET /playlist": () => json({ title: "Mix", entries: [] }),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink(`${watch("pl000000001")}&list=PLmix`);
    await press(button("Look Up Video Info"), 10);
    expect(service.callsTo("GET /youtube/info")).toHaveLength(1);
    await press(button("Choose from the whole playlist"), 10);
    expect(service.callsTo("GET /playlist")[0].url.searchParams.get("url")).toBe(
      `${watch("pl000000001")}&list=PLmix`,
    );
  });

  it("cancels an item whose start is on its way, aborts the task it gets, and follows its retry", async () => {
    const starts = [deferred<Response>(), deferred<Response>(), deferred<Response>()];
    const firstPoll = deferred<Response>();
    const running = (ids: string[]) =>
      json({
        tasks: ids.map((id) => ({ id, status: "running", phase: "download", progress: 10 })),
      });
    let polled = 0;
    const service = fakeService({
      "GET /history": () => json({ entries: [] }),
      "GET /youtube/info": () => json({ title: "A song" }),
      "POST /youtube/convert": () =>
        starts[service.callsTo("POST /youtube/convert").length - 1].promise,
      "POST /abort/*": () => json({ cancelled: true }),
      "GET /tasks": () => (polled++ === 0 ? firstPoll.promise : running(["t-1", "t-3"])),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink(`${watch("pl000000001")} ${watch("pl000000002")}`);
    await press(button("Add 2 links to the queue"));
    const rows = () => within(queue()).getAllByRole("listitem");
    await press(within(rows()[1]).getByRole("button", { name: "Cancel" }));
    expect(rows()[1]).toHaveTextContent("Cancelled");
    await press(within(rows()[1]).getByRole("button", { name: "Retry" }));
    // The retry waits for the request given up to end; the task that one made is aborted.
    expect(service.callsTo("POST /youtube/convert")).toHaveLength(2);
    await act(async () => starts[0].resolve(json({ taskId: "t-1" })));
    await act(async () => starts[1].resolve(json({ taskId: "t-2" })));
    expect(service.callsTo("POST /abort/*").map((c) => c.path)).toEqual(["/abort/t-2"]);
    expect(service.callsTo("POST /youtube/convert")).toHaveLength(3);

    // A poll sent before the retry's task was given, and answered after, does not know that
    // task: the item is not lost for it.
    await advance(300);
    await act(async () => starts[2].resolve(json({ taskId: "t-3" })));
    await act(async () => firstPoll.resolve(running(["t-1"])));
    expect(rows()[1]).not.toHaveTextContent("Failed");
    await advance(400);
    expect(rows().map((row) => row.textContent)).toEqual([
      expect.stringContaining("Downloading 10%"),
      expect.stringContaining("Downloading 10%"),
    ]);
  });

  it("sends one link to the queue and its folder when the user does not ask where to save", async () => {
    const service = fakeService({
      "GET /settings": () => json({ askWhereToSave: false }),
      "GET /history": () => json({ entries: [] }),
      "GET /youtube/info": () => json({ title: "One" }),
      "POST /youtube/convert": () => json({ taskId: "t-1" }),
      "GET /tasks": () =>
        json({
          tasks: [
            { id: "t-1", status: "done", phase: "convert", progress: 100, downloadId: "d-1" },
          ],
        }),
      "POST /save": () => json({ path: "/home/jo/Music/One.mp3", saved: true }),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink(watch("pl000000001"));
    await press(button("Convert to MP3 →"), 10);
    await advance(400);
    expect(service.callsTo("POST /save")[0].body).toEqual({ downloadId: "d-1", toFolder: true });
    expect(within(queue()).getByText("Saved")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("in the window, queues the files picked together, shows each saved one in its folder and tells how the batch ended", async () => {
    const picked = ["a.wav", "b.wav"].map((name) => ({ path: `/home/jo/${name}`, name, size: 9 }));
    const commands: [string, unknown][] = [];
    installShell(async (name, args) => {
      commands.push([name, args]);
      if (name === "plugin:dialog|open") return picked;
      return name === "plugin:notification|batch-finished" ? true : null;
    });
    let started = 0;
    const service = fakeService({
      "POST /convert": () => json({ taskId: `t-${++started}` }),
      "GET /tasks": () =>
        json({
          tasks: [
            { id: "t-1", status: "done", phase: "convert", progress: 100, downloadId: "d-1" },
            { id: "t-2", status: "error", phase: "convert", error: "Conversion failed." },
          ],
        }),
      "POST /save": () => json({ path: "/home/jo/Music/a.mp3", saved: true }),
    });
    await renderPage();
    await press(button(/Choose an audio or video file/), 10);
    expect(service.callsTo("POST /convert").map((c) => c.body?.path)).toEqual(
      picked.map((f) => f.path),
    );
    await advance(400);
    const rows = within(queue()).getAllByRole("listitem");
    expect(rows[0]).toHaveTextContent("Saved");
    expect(rows[1]).toHaveTextContent("Failed: Conversion failed.");
    expect(commands.filter(([name]) => name === "plugin:notification|batch-finished")).toEqual([
      ["plugin:notification|batch-finished", { saved: 1, failed: 1 }],
    ]);
    await press(within(rows[0]).getByRole("button", { name: "Show in folder" }));
    expect(commands.at(-1)).toEqual([
      "plugin:shell|show-in-folder",
      { path: "/home/jo/Music/a.mp3" },
    ]);
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
  });
});
