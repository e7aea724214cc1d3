import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
import { fakeService, json } from "../test/fakeService";
import { advance, button, press, renderPage } from "../test/page";
import type { HistoryEntry } from "./history";

const SONG: HistoryEntry = {
  id: 2,
  source: "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
  title: "Song",
  format: "mp3",
  path: "/home/u/Music/Song.mp3",
  size: 3 * 1048576,
  duration: 213,
  savedAt: "2026-12-17T01:02:03Z",
};
const TALK: HistoryEntry = {
  ...SONG,
  id: 1,
  source: "talk.wav",
  title: "Talk",
  format: "flac",
  path: "/home/u/Music/Talk.flac",
  size: 2048,
};

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

function historyDialog() {
  return within(screen.getByRole("dialog", { name: "Harvelo History" }));
}

/** The titles of the rows, top to bottom. */
function rows() {
  return historyDialog()
    .queryAllByRole("listitem")
    .map((row) => within(row).getByRole("heading").textContent);
}

async function openHistory() {
  await renderPage();
  await press(button("History"));
}

async function search(text: string, settle: number) {
  await act(async () => {
    fireEvent.change(historyDialog().getByLabelText("Search by title"), {
      target: { value: text },
    });
  });
  await advance(settle);
}

describe("the History dialog", () => {
  it("lists the saved files newest first with their format, date, size and place", async () => {
    const service = fakeService({ "GET /history": () => json({ entries: [SONG, TALK] }) });
    await openHistory();
    expect(service.callsTo("GET /history").map((call) => call.url.search)).toEqual([""]);
    expect(rows()).toEqual(["Song", "Talk"]);
    const song = within(historyDialog().getAllByRole("listitem")[0]);
    expect(song.getByText("mp3")).toBeVisible();
    expect(song.getByText(SONG.path)).toBeVisible();
    expect(song.getByText(/3\.00 MB/)).toBeVisible();
    expect(
      song.getByText(
        new Date(SONG.savedAt).toLocaleString(undefined, {
          dateStyle: "medium",
          timeStyle: "short",
        }),
      ),
    ).toBeVisible();
    // A plain browser has no file manager to show a file in.
    expect(song.queryByRole("button", { name: "Show in folder" })).toBeNull();
  });

  it("asks the search once typing pauses, and tells an empty history from no match", async () => {
    const service = fakeService({
      "GET /history": (call) => {
        const q = call.url.searchParams.get("q");
        if (q === null) return json({ entries: [] });
        return json({ entries: "talk".includes(q.toLowerCase()) ? [TALK] : [] });
      },
    });
    await openHistory();
    expect(historyDialog().getByText("Nothing saved yet.")).toBeVisible();

    await search("T", 100);
    await search("Ta", 100);
    await search("Tal", 250);
    expect(service.callsTo("GET /history").map((call) => call.url.search)).toEqual(["", "?q=Tal"]);
    expect(rows()).toEqual(["Talk"]);

    await search("Talks & more", 250);
    expect(service.callsTo("GET /history").at(-1)?.url.searchParams.get("q")).toBe("Talks & more");
    expect(historyDialog().getByText("No saved file matches.")).toBeVisible();
  });

  it("removes a row once the service has removed its entry, and says why when it has not", async () => {
    let refuse = false;
    const service = fakeService({
      "GET /history": () => json({ entries: [SONG, TALK] }),
      "DELETE /history/*": () =>
        refuse ? json({ detail: "The history is off." }, 503) : json({ removed: true }),
    });
    await openHistory();
    const remove = (index: number) =>
      within(historyDialog().getAllByRole("listitem")[index]).getByRole("button", {
        name: "Remove",
      });

    await press(remove(1));
    expect(service.callsTo("DELETE /history/*").map((call) => call.path)).toEqual(["/history/1"]);
    expect(rows()).toEqual(["Song"]);

    refuse = true;
    await press(remove(0));
    expect(rows()).toEqual(["Song"]);
    expect(historyDialog().getByRole("alert")).toHaveTextContent("The history is off.");
  });

  it("says when the service cannot be reached", async () => {
    fakeService({ "GET /history": () => new TypeError("Failed to fetch") });
    await openHistory();
    expect(historyDialog().getByRole("alert")).toHaveTextContent(
      "Could not read the history from the local service.",
    );
  });

  it("inside the window shows a saved file in its folder", async () => {
    const invoke = vi.fn(async () => null);
    installShell(invoke);
    fakeService({ "GET /history": () => json({ entries: [SONG] }) });
    await openHistory();
    await press(historyDialog().getByRole("button", { name: "Show in folder" }));
    expect(invoke).toHaveBeenCalledWith("plugin:shell|show-in-folder", { path: SONG.path });

    invoke.mockRejectedValueOnce(new Error("no file manager"));
    await press(historyDialog().getByRole("button", { name: "Show in folder" }));
    expect(historyDialog().getByRole("alert")).toHaveTextContent(
      "Could not show the file in its folder.",
    );
  });
});
