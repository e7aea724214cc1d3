import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeService, json, type Answer } from "../test/fakeService";
import { catchDownloads, wav } from "../test/page";
import { deliverFile } from "./delivery";
import { uploadOf } from "./localFile";
import {
  createTaskTracker,
  detailOr,
  linkQueryPath,
  postConvert,
  type ProgressView,
  type StatusKind,
  type TaskJob,
  type TaskRun,
} from "./service";

const LOST = "Could not connect to the local service. Please restart the app.";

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

describe("postConvert", () => {
  it.each([
    ["an upload", uploadOf(wav(16, "tone.wav")), ["file", "format", "bitrate"]],
    [
      "a file named by its path",
      { kind: "path", path: "/home/jo/tone.wav", name: "tone.wav", size: 16 } as const,
      ["path", "format", "bitrate"],
    ],
  ])("sends %s with the form's fields in order", async (_, source, fields) => {
    const service = fakeService({ "POST /convert": () => json({ taskId: "t-1" }) });
    await postConvert(source, "ogg", "320", false);
    const form = service.calls[0].init!.body as FormData;
    expect([...form.keys()]).toEqual(fields);
    expect(service.calls[0].body).toMatchObject({ format: "ogg", bitrate: "320" });
    const sent = form.get(fields[0]);
    if (source.kind === "path") expect(sent).toBe("/home/jo/tone.wav");
    else expect((sent as File).name).toBe("tone.wav");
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
  let downloads: string[];

  function tracker() {
    const showStatus = (text: string, kind?: StatusKind) => statuses.push([text, kind]);
    return createTaskTracker({
      showStatus,
      showProgress: (view) => views.push(view),
      deliver: (downloadId, name) => deliverFile(downloadId, name, showStatus),
    });
  }

  /** A local file's conversion whose start the service has accepted as `taskId`. */
  const job = (taskId = "t-1"): TaskJob => ({
    start: async () => json({ taskId }),
    refusal: { fallback: "Conversion failed.", rule: "text" },
    phase: "convert",
    cancelled: "Conversion cancelled.",
    delivery: { name: "converted.mp3", saved: "File saved to: " },
  });

  const shown = () => views[views.length - 1];

  beforeEach(() => {
    vi.useFakeTimers();
    views = [];
    statuses = [];
    downloads = catchDownloads();
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, Answer, TaskRun, string]>([
    [
      "a refusal with a detail",
      json({ detail: "Unsupported output format." }, 400),
      "refused",
      "Unsupported output format.",
    ],
    ["a refusal with a detail that is no text", json({ detail: 7 }, 500), "refused", "Refused."],
    [
      "an answer without a task id",
      json({ taskId: null }),
      "unstarted",
      "Unexpected server response.",
    ],
    ["an answer that is not JSON", new Response("ok"), "unstarted", LOST],
    ["no service", new TypeError("Failed to fetch"), "unstarted", LOST],
  ])(
    "reports a start with %s where the flow says and follows nothing",
    async (_, answer, end, message) => {
      const service = fakeService({ "POST /convert": () => answer });
      const reported: string[] = [];
      const accepted = vi.fn();
      const run = tracker().runTask({
        ...job(),
        start: () => postConvert(uploadOf(wav()), "mp3", "192", false),
        refusal: { fallback: "Refused.", rule: "text" },
        reportStart: (text) => reported.push(text),
        accepted,
      });
      await expect(run).resolves.toBe(end);
      expect(reported).toEqual([message]);
      expect(accepted).not.toHaveBeenCalled();
      expect(statuses).toEqual([]);
      expect(views).toEqual([]);
      expect(service.calls.map((call) => `${call.method} ${call.path}`)).toEqual(["POST /convert"]);
    },
  );

  it("holds a task done at the first poll at 100 % for 900 ms, then delivers its file", async () => {
    const service = fakeService({
      "GET /progress/*": () =>
        json({ status: "done", phase: "convert", progress: 100, downloadId: "d-1" }),
      "GET /download/*": () => new Response("mp3"),
    });
    const result = tracker().runTask(job());
    await vi.advanceTimersByTimeAsync(0);
    expect(views[0]).toMatchObject({ phase: "convert", progress: 5 });
    expect(service.callsTo("GET /progress/t-1")).toHaveLength(1);
    expect(shown()).toEqual({
      title: "Harvelo — Conversion Progress",
      phase: "convert",
      progress: 100,
      speed: null,
      downloaded: null,
      total: null,
      eta: "",
    });
    await vi.advanceTimersByTimeAsync(899);
    expect(shown()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(shown()).toBeNull();
    await expect(result).resolves.toBe("done");
    expect(service.callsTo("GET /download/d-1")).toHaveLength(1);
    expect(downloads).toEqual(["converted.mp3"]);
    expect(statuses).toEqual([["File saved to: converted.mp3", "success"]]);
  });

  const TITLE = "Harvelo — Conversion Progress";
  const NO_FIGURES = { speed: null, downloaded: null, total: null };
  it.each([
    [
      "progress 0 stays 0, an empty phase is the download phase",
      { status: "running", phase: "", progress: 0, speedBytes: null, eta: "12" },
      { title: TITLE, phase: "download", progress: 0, ...NO_FIGURES, eta: "12" },
    ],
    [
      "the figures are taken as numbers, never from the texts beside them",
      {
        status: "running",
        phase: "download",
        progress: 42.5,
        speed: "1.2MiB/s",
        downloaded: "3MiB",
        total: "9MiB",
        speedBytes: 1258291,
        downloadedBytes: 3145728,
        totalBytes: 9437184,
        eta: "4",
      },
      {
        title: TITLE,
        phase: "download",
        progress: 42.5,
        speed: 1258291,
        downloaded: 3145728,
        total: 9437184,
        eta: "4",
      },
    ],
    [
      "an answer without the figures' members (an older service) gives none",
      { status: "running", phase: "download", progress: 7, speed: "1.2MiB/s", downloaded: "3MiB" },
      { title: TITLE, phase: "download", progress: 7, ...NO_FIGURES, eta: "" },
    ],
    [
      "figures that are not numbers count as none",
      { status: "running", progress: 7, speedBytes: "12", downloadedBytes: true, totalBytes: {} },
      { title: TITLE, phase: "download", progress: 7, ...NO_FIGURES, eta: "" },
    ],
    [
      "an error body (an expired task) counts as running",
      { detail: "Task not found or expired." },
      { title: TITLE, phase: "download", progress: 0, ...NO_FIGURES, eta: "" },
    ],
  ])("%s", async (_, answer, view) => {
    const service = fakeService({ "GET /progress/*": () => json(answer, 200) });
    void tracker().runTask(job());
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual(view);
    await vi.advanceTimersByTimeAsync(299);
    expect(service.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.calls).toHaveLength(2);
  });

  it.each([
    ["convert", "convert", "Harvelo — Conversion Progress"],
    ["download", "download", "Harvelo — Download Progress"],
    // The audio of a link: downloaded, then converted by the service.
    ["download", "convert", "Harvelo — Download Progress"],
  ] as const)(
    "a %s job whose service reports the phase %s is named %j",
    async (phase, reported, title) => {
      fakeService({ "GET /progress/*": () => json({ status: "running", phase: reported }) });
      void tracker().runTask({ ...job(), phase });
      await vi.advanceTimersByTimeAsync(0);
      expect(views[0]).toMatchObject({ title, progress: 5 });
      expect(shown()).toMatchObject({ title, phase: reported });
    },
  );

  it.each([
    [{ status: "error", error: "Conversion failed." }, "Conversion failed."],
    [{ status: "error", error: "" }, "Task failed."],
    [{ status: "error" }, "Task failed."],
  ])("a failed task %o closes the dialog and shows %j", async (answer, message) => {
    fakeService({ "GET /progress/*": () => json(answer) });
    await expect(tracker().runTask(job())).resolves.toBe("failed");
    expect(shown()).toBeNull();
    expect(statuses).toEqual([[message, "error"]]);
  });

  it.each([
    ["Mein Lied_ Live.mp3", "Mein Lied_ Live.mp3"],
    ["", "converted.mp3"],
    [null, "converted.mp3"],
    [undefined, "converted.mp3"],
    [7, "converted.mp3"],
  ])("a done task whose file the service names %j is delivered as %j", async (fileName, name) => {
    fakeService({
      "GET /progress/*": () =>
        json({ status: "done", phase: "convert", downloadId: "d-1", fileName }),
      "GET /download/*": () => new Response("mp3"),
    });
    const result = tracker().runTask(job());
    await vi.advanceTimersByTimeAsync(900);
    await expect(result).resolves.toBe("done");
    expect(downloads).toEqual([name]);
    expect(statuses).toEqual([[`File saved to: ${name}`, "success"]]);
  });

  it("delivers nothing for a done task without a download id", async () => {
    fakeService({ "GET /progress/*": () => json({ status: "done" }) });
    const result = tracker().runTask(job());
    await vi.advanceTimersByTimeAsync(900);
    await expect(result).resolves.toBe("done");
    expect(statuses).toEqual([]);
  });

  const running = () => json({ status: "running", phase: "convert", progress: 30 });
  const progress = "GET /progress/t-1";

  it.each<[string, (() => Answer)[], boolean, TaskRun, [string, StatusKind][], string[]]>([
    [
      "done: the file is delivered",
      [running, () => json({ status: "done", phase: "convert", downloadId: "d-1" })],
      false,
      "done",
      [["File saved to: converted.mp3", "success"]],
      [progress, progress, "GET /download/d-1"],
    ],
    [
      "failed: the task's error is shown",
      [running, () => json({ status: "error", error: "No audio track." })],
      false,
      "failed",
      [["No audio track.", "error"]],
      [progress, progress],
    ],
    [
      "cancelled by the user: the task is aborted once",
      [running],
      true,
      "cancelled",
      [["Conversion cancelled.", "info"]],
      [progress, "POST /abort/t-1"],
    ],
    [
      "cancelled, as a poll finds it: nothing is aborted",
      [running, () => json({ status: "cancelled", phase: "convert", progress: 30, error: null })],
      false,
      "cancelled",
      [["Conversion cancelled.", "info"]],
      [progress, progress],
    ],
    [
      "lost: the service went away between two polls",
      [running, () => new TypeError("Failed to fetch")],
      false,
      "lost",
      [[LOST, "error"]],
      [progress, progress],
    ],
  ])("a task that ends %s; the dialog closes, polling stops", async (...row) => {
    const [, answers, cancel, end, messages, requests] = row;
    const service = fakeService({
      "GET /progress/*": () => (answers.length > 1 ? answers.shift()! : answers[0])(),
      "POST /abort/*": () => json({ aborted: true }),
      "GET /download/*": () => new Response("mp3"),
    });
    const t = tracker();
    const result = t.runTask(job());
    await vi.advanceTimersByTimeAsync(100);
    expect(shown()).toMatchObject({ phase: "convert", progress: 30 });
    if (cancel) {
      t.cancelActiveTask();
      expect(shown()).toBeNull();
    }
    await vi.advanceTimersByTimeAsync(3000);
    await expect(result).resolves.toBe(end);
    expect(shown()).toBeNull();
    expect(statuses).toEqual(messages);
    expect(service.calls.map((call) => `${call.method} ${call.path}`)).toEqual(requests);
    expect(downloads).toEqual(end === "done" ? ["converted.mp3"] : []);
  });

  it("drops an answer that arrives after the cancel", async () => {
    const late = deferred<Response>();
    const service = fakeService({
      "GET /progress/*": () => late.promise,
      "POST /abort/*": () => new TypeError("Failed to fetch"),
    });
    const t = tracker();
    const result = t.runTask(job());
    await vi.advanceTimersByTimeAsync(0);
    t.cancelActiveTask();
    late.resolve(json({ status: "done", downloadId: "d-1" }));
    await vi.advanceTimersByTimeAsync(1000);
    await expect(result).resolves.toBe("cancelled");
    expect(shown()).toBeNull();
    expect(statuses).toEqual([["Conversion cancelled.", "info"]]);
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
    const old = t.runTask(job("t-1"));
    await vi.advanceTimersByTimeAsync(0);
    t.cancelActiveTask();
    void t.runTask(job("t-2"));
    await vi.advanceTimersByTimeAsync(0);
    first.resolve(json({ status: "running", progress: 99 }));
    await vi.advanceTimersByTimeAsync(0);
    await expect(old).resolves.toBe("cancelled");
    expect(shown()).toMatchObject({ phase: "download", progress: 50 });
  });

  it("Cancel with no task followed only closes the dialog", () => {
    const service = fakeService({});
    tracker().cancelActiveTask();
    expect(views).toEqual([null]);
    expect(statuses).toEqual([]);
    expect(service.calls).toEqual([]);
  });
});
