import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeService, json } from "../test/fakeService";
import {
  createTaskTracker,
  detailOr,
  linkQueryPath,
  ServiceUnreachable,
  type ProgressView,
  type StatusKind,
} from "./service";

describe("linkQueryPath", () => {
  it.each([
    ["https://youtu.be/abc?t=1&list=x", "https%3A%2F%2Fyoutu.be%2Fabc%3Ft%3D1%26list%3Dx"],
    ["a b+c#d", "a%20b%2Bc%23d"],
    ["AZaz09-_.!~*'()", "AZaz09-_.!~*'()"],
    ["é€", "%C3%A9%E2%82%AC"],
  ])("encodes %s", (link, encoded) => {
    expect(linkQueryPath("/youtube/info", link)).toBe(`/youtube/info?url=${encoded}`);
  });

  it("lets a link with & and ? reach the service whole", () => {
    const link = "https://www.youtube.com/watch?v=abc&t=5?x";
    const url = new URL(linkQueryPath("/youtube/formats", link), "http://127.0.0.1:18080");
    expect([...url.searchParams]).toEqual([["url", link]]);
  });
});

describe("detailOr", () => {
  it.each([
    [{ detail: "Bad link." }, "text", "Bad link."],
    [{ detail: "" }, "text", ""],
    [{ detail: 42 }, "text", "fallback"],
    [{ detail: "" }, "present", "fallback"],
    [{ detail: null }, "present", "fallback"],
    [{ detail: 42 }, "present", "42"],
    [{}, "present", "fallback"],
    [["detail"], "text", "fallback"],
    [null, "text", "fallback"],
  ] as const)("%o with rule %s gives %j", (body, rule, shown) => {
    expect(detailOr(body, "fallback", rule)).toBe(shown);
  });
});

describe("task tracker", () => {
  let views: (ProgressView | null)[];
  let statuses: [string, StatusKind | undefined][];

  function tracker() {
    return createTaskTracker({
      showStatus: (text, kind) => statuses.push([text, kind]),
      showProgress: (view) => views.push(view),
    });
  }

  const shown = () => views[views.length - 1];

  beforeEach(() => {
    vi.useFakeTimers();
    views = [];
    statuses = [];
  });
  afterEach(() => vi.useRealTimers());

  it("holds a task done at the first poll at 100 % for 900 ms, then gives its download id", async () => {
    const service = fakeService({
      "GET /progress/*": () =>
        json({ status: "done", phase: "convert", progress: 100, downloadId: "d-1" }),
    });
    const result = tracker().followTask("t-1", "convert");
    expect(shown()).toMatchObject({ phase: "convert", progress: 5 });
    await vi.advanceTimersByTimeAsync(0);
    expect(service.callsTo("GET /progress/t-1")).toHaveLength(1);
    expect(shown()).toEqual({
      phase: "convert",
      progress: 100,
      speed: "",
      downloaded: "",
      total: "",
      eta: "",
    });
    await vi.advanceTimersByTimeAsync(899);
    expect(shown()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(shown()).toBeNull();
    await expect(result).resolves.toBe("d-1");
  });

  it.each([
    [
      "progress 0 stays 0, an empty phase is the download phase",
      { status: "running", phase: "", progress: 0, speed: null, eta: "12" },
      { phase: "download", progress: 0, speed: "", downloaded: "", total: "", eta: "12" },
    ],
    [
      "every text is shown as given",
      {
        status: "running",
        phase: "download",
        progress: 42.5,
        speed: "1.2MiB/s",
        downloaded: "3MiB",
        total: "9MiB",
        eta: "4",
      },
      {
        phase: "download",
        progress: 42.5,
        speed: "1.2MiB/s",
        downloaded: "3MiB",
        total: "9MiB",
        eta: "4",
      },
    ],
    [
      "an error body (an expired task) counts as running",
      { detail: "Task not found or expired." },
      { phase: "download", progress: 0, speed: "", downloaded: "", total: "", eta: "" },
    ],
  ])("%s", async (_, answer, view) => {
    const service = fakeService({ "GET /progress/*": () => json(answer, 200) });
    void tracker().followTask("t-1", "convert");
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual(view);
    await vi.advanceTimersByTimeAsync(299);
    expect(service.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.calls).toHaveLength(2);
  });

  it.each([
    [{ status: "error", error: "Conversion failed." }, "Conversion failed."],
    [{ status: "error", error: "" }, "Task failed."],
    [{ status: "error" }, "Task failed."],
  ])("a failed task %o closes the dialog and shows %j", async (answer, message) => {
    fakeService({ "GET /progress/*": () => json(answer) });
    await expect(tracker().followTask("t-1", "download")).resolves.toBeNull();
    expect(shown()).toBeNull();
    expect(statuses).toEqual([[message, "error"]]);
  });

  it("gives nothing for a done task without a download id", async () => {
    fakeService({ "GET /progress/*": () => json({ status: "done" }) });
    const result = tracker().followTask("t-1", "convert");
    await vi.advanceTimersByTimeAsync(900);
    await expect(result).resolves.toBeNull();
    expect(statuses).toEqual([]);
  });

  it("passes a failed progress request on to the flow and closes the dialog", async () => {
    fakeService({ "GET /progress/*": () => new TypeError("Failed to fetch") });
    await expect(tracker().followTask("t-1", "convert")).rejects.toThrow(ServiceUnreachable);
    expect(shown()).toBeNull();
  });

  it("cancelling a running task aborts it once and stops polling", async () => {
    const service = fakeService({
      "GET /progress/*": () => json({ status: "running", progress: 30 }),
      "POST /abort/*": () => json({ aborted: true }),
    });
    const t = tracker();
    const result = t.followTask("t-1", "download");
    await vi.advanceTimersByTimeAsync(100);
    t.cancelActiveTask();
    expect(shown()).toBeNull();
    await vi.advanceTimersByTimeAsync(3000);
    await expect(result).resolves.toBeNull();
    expect(service.callsTo("POST /abort/t-1")).toHaveLength(1);
    expect(service.callsTo("GET /progress/*")).toHaveLength(1);
    expect(statuses).toEqual([["Download cancelled.", "info"]]);
  });

  it("drops an answer that arrives after the cancel", async () => {
    const late = deferred<Response>();
    const service = fakeService({
      "GET /progress/*": () => late.promise,
      "POST /abort/*": () => new TypeError("Failed to fetch"),
    });
    const t = tracker();
    const result = t.followTask("t-1", "convert");
    t.cancelActiveTask();
    late.resolve(json({ status: "done", downloadId: "d-1" }));
    await vi.advanceTimersByTimeAsync(1000);
    await expect(result).resolves.toBeNull();
    expect(shown()).toBeNull();
    expect(statuses).toEqual([["Download cancelled.", "info"]]);
    expect(service.calls).toHaveLength(2);
  });

  it("keeps a loop stopped by a cancel stopped when the next task starts", async () => {
    const first = deferred<Response>();
    fakeService({
      "GET /progress/t-1": () => first.promise,
      "GET /progress/t-2": () => json({ status: "running", progress: 50 }),
      "POST /abort/*": () => json({ aborted: true }),
    });
    const t = tracker();
    const old = t.followTask("t-1", "convert");
    t.cancelActiveTask();
    void t.followTask("t-2", "download");
    first.resolve(json({ status: "running", progress: 99 }));
    await vi.advanceTimersByTimeAsync(0);
    await expect(old).resolves.toBeNull();
    expect(shown()).toMatchObject({ phase: "download", progress: 50 });
  });

  it.each([
    ["done", { status: "done" }, false, { status: "done", downloadId: null }],
    ["failed", { status: "error", error: "No network." }, false, { status: "failed" }],
    ["cancelled", { status: "running", progress: 30 }, true, { status: "cancelled" }],
  ])("tells a flow that the task ended %s", async (_, answer, cancel, end) => {
    fakeService({
      "GET /progress/*": () => json(answer),
      "POST /abort/*": () => json({ aborted: true }),
    });
    const t = tracker();
    const result = t.followTaskToEnd("t-1", "download");
    await vi.advanceTimersByTimeAsync(100);
    if (cancel) t.cancelActiveTask();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(result).resolves.toEqual(end);
  });

  it("Cancel with no task followed only closes the dialog", () => {
    const service = fakeService({});
    tracker().cancelActiveTask();
    expect(views).toEqual([null]);
    expect(statuses).toEqual([]);
    expect(service.calls).toEqual([]);
  });
});
