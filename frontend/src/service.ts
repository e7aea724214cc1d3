// Client of the local service and the life of its background tasks: start, follow, deliver.
// No React here: the hooks hand in what a task changes on screen (status line and progress
// dialog) and the delivery of a finished file.
import { findConnection, type ServiceConnection } from "./connection";
import type { LocalFile } from "./localFile";

export type StatusKind = "info" | "success" | "error";
export type ShowStatus = (text: string, kind?: StatusKind) => void;

/** What the progress dialog shows; `null` hides it. */
export interface ProgressView {
  /** Names what runs: a local file's conversion, or a download. */
  title: string;
  phase: string;
  progress: number;
  /** Bytes per second, bytes so far and bytes in all; null until the service has a figure. */
  speed: number | null;
  downloaded: number | null;
  total: number | null;
  /** Seconds left, as the service words them; empty until it has a figure. */
  eta: string;
}

export const CONVERSION_TITLE = "Harvelo — Conversion Progress";
export const DOWNLOAD_TITLE = "Harvelo — Download Progress";

export const POLL_INTERVAL_MS = 300;
export const DONE_HOLD_MS = 900;

// ---- requests ------------------------------------------------------------------------------

let connection: Promise<ServiceConnection> | null = null;

/** The service's connection, asked once; a failed ask is asked again by the next request. */
function serviceConnection(): Promise<ServiceConnection> {
  connection ??= findConnection().catch((error: unknown) => {
    connection = null;
    throw error;
  });
  return connection;
}

/** What the page says wherever it cannot reach the service. */
export const LOCAL_SERVICE_LOST = "Could not connect to the local service. Please restart the app.";

/** A request that never reached the service: its address is not to be had, or nobody answers. */
export class ServiceUnreachable extends Error {
  constructor(cause: unknown) {
    super(LOCAL_SERVICE_LOST, { cause });
    this.name = "ServiceUnreachable";
  }
}

/**
 * Whether a failure means that the service cannot be reached: a request that could not be
 * sent, or an answer that broke off while it was read (a network error, for fetch).
 */
export function isServiceLost(error: unknown): boolean {
  return error instanceof ServiceUnreachable || error instanceof TypeError;
}

/**
 * Sends one request to the service with its access token. Waits until the service's address
 * is known; rejects with `ServiceUnreachable` when it is not to be had or nobody answers.
 */
async function call(path: string, init: RequestInit = {}): Promise<Response> {
  try {
    const { base, token } = await serviceConnection();
    const headers = new Headers(init.headers);
    headers.set("Authorization", `Bearer ${token}`);
    return await fetch(`${base}${path}`, { ...init, headers });
  } catch (error) {
    throw new ServiceUnreachable(error);
  }
}

function post(path: string, body: FormData): Promise<Response> {
  return call(path, { method: "POST", body });
}

function form(fields: Record<string, string>): FormData {
  const data = new FormData();
  for (const [name, value] of Object.entries(fields)) data.append(name, value);
  return data;
}

/**
 * Uploads the file's bytes, or names a file on the service's own disk by its path. The loudness
 * is evened out when the form holds "loudness" as a ticked check box sends it ("on").
 */
export function postConvert(
  source: LocalFile,
  format: string,
  bitrate: string,
  evenLoudness: boolean,
): Promise<Response> {
  const data = new FormData();
  if (source.kind === "path") data.append("path", source.path);
  else data.append("file", source.file, source.file.name);
  data.append("format", format);
  data.append("bitrate", bitrate);
  if (evenLoudness) data.append("loudness", "on");
  return post("/convert", data);
}

export function postLinkConvert(
  url: string,
  format: string,
  bitrate: string,
  evenLoudness: boolean,
): Promise<Response> {
  const fields = { url, format, bitrate };
  return post("/youtube/convert", form(evenLoudness ? { ...fields, loudness: "on" } : fields));
}

export function postVideoDownload(url: string, formatId: string): Promise<Response> {
  return post("/youtube/download-video", form({ url, format_id: formatId }));
}

/** Path and query of a GET route that takes the link in its "url" query member. */
export function linkQueryPath(route: "/youtube/info" | "/youtube/formats", link: string): string {
  return `${route}?url=${encodeURIComponent(link)}`;
}

export function getVideoInfo(link: string): Promise<Response> {
  return call(linkQueryPath("/youtube/info", link));
}

export function getFormats(link: string): Promise<Response> {
  return call(linkQueryPath("/youtube/formats", link));
}

export function getProbe(path: string): Promise<Response> {
  return call(`/probe?path=${encodeURIComponent(path)}`);
}

export function getProgress(taskId: string): Promise<Response> {
  return call(`/progress/${taskId}`);
}

/** Fire and forget: nothing the abort route answers, or fails with, matters to the page. */
export function postAbort(taskId: string): void {
  call(`/abort/${taskId}`, { method: "POST" }).catch(() => undefined);
}

export function postSave(downloadId: string, path: string): Promise<Response> {
  return call("/save", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ downloadId, path }),
  });
}

/** Saves a finished file into the folder files are saved to, under a name not yet taken there. */
export function postSaveToFolder(downloadId: string): Promise<Response> {
  return call("/save", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ downloadId, toFolder: true }),
  });
}

/** Every task the service holds, in one answer: what the queue polls. */
export function getTasks(): Promise<Response> {
  return call("/tasks");
}

export function getPlaylist(link: string): Promise<Response> {
  return call(`/playlist?url=${encodeURIComponent(link)}`);
}

export function getDownload(downloadId: string): Promise<Response> {
  return call(`/download/${downloadId}`);
}

export function getTools(): Promise<Response> {
  return call("/tools");
}

/** Starts the update of yt-dlp; the route takes no body. */
export function postYtdlpUpdate(): Promise<Response> {
  return call("/tools/yt-dlp/update", { method: "POST" });
}

export function getSettings(): Promise<Response> {
  return call("/settings");
}

/** Changes the settings named in `changes`; the service answers every setting as it now is. */
export function putSettings(changes: Record<string, unknown>): Promise<Response> {
  return call("/settings", {
    method: "PUT",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(changes),
  });
}

export function getBrowsers(): Promise<Response> {
  return call("/settings/browsers");
}

/**
 * The saved files, newest first: those whose title holds `q` (ignoring case), or those saved
 * from exactly the link `source`; every one when neither is given.
 */
export function getHistory(q?: string, source?: string): Promise<Response> {
  const query = [
    ...(q ? [`q=${encodeURIComponent(q)}`] : []),
    ...(source ? [`source=${encodeURIComponent(source)}`] : []),
  ].join("&");
  return call(query ? `/history?${query}` : "/history");
}

/** Removes one entry of the history; the saved file itself stays. */
export function deleteHistoryEntry(id: number): Promise<Response> {
  return call(`/history/${id}`, { method: "DELETE" });
}

/** Starts the install or update of Deno; the route takes no body. */
export function postDenoUpdate(): Promise<Response> {
  return call("/tools/deno/update", { method: "POST" });
}

// ---- reading answers -----------------------------------------------------------------------

type Fields = Record<string, unknown>;

/** An answer's JSON body, or null when it holds none. */
export function bodyOf(response: Response): Promise<unknown> {
  return response.json().catch(() => null);
}

export function fieldsOf(body: unknown): Fields {
  return body !== null && typeof body === "object" ? (body as Fields) : {};
}

/**
 * The message for a refused request: the body's `detail` when the rule accepts it, else the
 * flow's own fallback. "text" takes any string; "present" takes any value but null and "".
 */
export function detailOr(body: unknown, fallback: string, rule: "text" | "present"): string {
  const detail = fieldsOf(body).detail;
  if (rule === "text") return typeof detail === "string" ? detail : fallback;
  return detail === undefined || detail === null || detail === "" ? fallback : String(detail);
}

/** As `detailOr`, reading the body of a refused POST; a body that is not JSON gives the fallback. */
export async function refusalMessage(
  res: Response,
  fallback: string,
  rule: "text" | "present",
): Promise<string> {
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    return fallback;
  }
  return detailOr(body, fallback, rule);
}

/** The task id of an accepted start, or null when there is none; throws on a body that is not JSON. */
async function readTaskId(res: Response): Promise<string | null> {
  const id = fieldsOf(await res.json()).taskId;
  return typeof id === "string" && id !== "" ? id : null;
}

export function text(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/** A member that is a non-empty string, or null. */
function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function phaseOf(value: unknown): string {
  return typeof value === "string" && value !== "" ? value : "download";
}

/** A figure of the progress answer: a number, or null when the service has none (or is older). */
function figure(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function progressView(title: string, phase: string, progress: number): ProgressView {
  return { title, phase, progress, speed: null, downloaded: null, total: null, eta: "" };
}

// ---- a task's life: start, follow, deliver -------------------------------------------------

export interface TaskUi {
  showStatus: ShowStatus;
  showProgress(view: ProgressView | null): void;
  /** Puts a finished file where the user wants it: its location, or null once it said why not. */
  deliver(downloadId: string, suggestedName: string): Promise<string | null>;
}

export type Wait = (ms: number) => Promise<void>;

export const wait: Wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A background task as a flow hands it to `runTask`. */
export interface TaskJob {
  /** Sends the POST that starts the task; an accepted start answers {"taskId"}. */
  start(): Promise<Response>;
  /** The text for a refused start, and which `detail` of the refusal replaces it (`detailOr`). */
  refusal: { fallback: string; rule: "text" | "present" };
  /**
   * The progress dialog's phase until the service reports one of its own; "convert" is a local
   * file's conversion, which also names the dialog.
   */
  phase: "convert" | "download";
  /** What the status line says when the task is cancelled, by the user or seen in a poll. */
  cancelled: string;
  /**
   * The offered name of the finished file when the service names none (the done answer's
   * `fileName`), and the lead of the message that says where it went.
   */
  delivery?: { name: string; saved: string };
  /** Where the failures of the start go; the status line, as errors, by default. */
  reportStart?(message: string): void;
  /** Called once the service has accepted the task, before it is followed. */
  accepted?(): void;
}

/**
 * How a run ended: the start "refused" by the service or "unstarted" (an answer without a task
 * id, an answer that cannot be read, no service), or the task "done", "failed", "cancelled" or
 * "lost" (the service went away while it was followed). Each end has been reported by then.
 */
export type TaskRun = "refused" | "unstarted" | "done" | "failed" | "cancelled" | "lost";

export interface TaskTracker {
  /** Starts a task, follows it in the progress dialog to its end and delivers its file. */
  runTask(job: TaskJob): Promise<TaskRun>;
  /** Handler of the progress dialog's "Cancel" button. */
  cancelActiveTask(): void;
}

type TaskEnd =
  | { status: "done"; downloadId: string | null; fileName: string | null }
  | { status: "failed" | "cancelled" | "lost" };

const CANCELLED: TaskEnd = { status: "cancelled" };

/**
 * One active-task slot and one cancel mark serve every flow. The cancel mark is a counter, so
 * that a loop started before a cancel stays cancelled even after a new task has been started.
 * An answer that arrives after a cancel is dropped: a cancelled task neither reappears nor
 * leads to delivery.
 */
export function createTaskTracker(ui: TaskUi, pause: Wait = wait): TaskTracker {
  let active: { taskId: string; cancelled: string } | null = null;
  let cancels = 0;

  /** The task id of an accepted start, or how the start failed once that has been reported. */
  async function start(
    job: TaskJob,
  ): Promise<{ taskId: string } | { failed: "refused" | "unstarted" }> {
    const report = job.reportStart ?? ((message: string) => ui.showStatus(message, "error"));
    try {
      const res = await job.start();
      if (!res.ok) {
        report(await refusalMessage(res, job.refusal.fallback, job.refusal.rule));
        return { failed: "refused" };
      }
      const taskId = await readTaskId(res);
      if (taskId) return { taskId };
      report("Unexpected server response.");
    } catch {
      // No service, or an answer that cannot be read.
      report(LOCAL_SERVICE_LOST);
    }
    return { failed: "unstarted" };
  }

  async function pollToEnd(taskId: string, title: string, cancelledText: string): Promise<TaskEnd> {
    const started = cancels;
    const cancelled = () => cancels !== started;
    for (;;) {
      if (cancelled()) return CANCELLED;
      let answer: Fields;
      try {
        answer = fieldsOf(await (await getProgress(taskId)).json());
      } catch (error) {
        if (cancelled()) return CANCELLED;
        throw error;
      }
      if (cancelled()) return CANCELLED;

      if (answer.status === "done") {
        ui.showProgress(progressView(title, phaseOf(answer.phase), 100));
        await pause(DONE_HOLD_MS);
        if (cancelled()) return CANCELLED;
        ui.showProgress(null);
        return {
          status: "done",
          downloadId: nonEmptyText(answer.downloadId),
          fileName: nonEmptyText(answer.fileName),
        };
      }
      if (answer.status === "error") {
        ui.showProgress(null);
        const error = answer.error;
        ui.showStatus(typeof error === "string" && error !== "" ? error : "Task failed.", "error");
        return { status: "failed" };
      }
      if (answer.status === "cancelled") {
        ui.showProgress(null);
        ui.showStatus(cancelledText, "info");
        return CANCELLED;
      }
      // The figures come as numbers only: the text members' units differ from one to another.
      ui.showProgress({
        title,
        phase: phaseOf(answer.phase),
        progress: typeof answer.progress === "number" ? answer.progress : 0,
        speed: figure(answer.speedBytes),
        downloaded: figure(answer.downloadedBytes),
        total: figure(answer.totalBytes),
        eta: text(answer.eta),
      });
      await pause(POLL_INTERVAL_MS);
    }
  }

  /** Shows the dialog at 5 % and polls until the task ends. */
  async function follow(taskId: string, job: TaskJob): Promise<TaskEnd> {
    const mine = { taskId, cancelled: job.cancelled };
    active = mine;
    const title = job.phase === "convert" ? CONVERSION_TITLE : DOWNLOAD_TITLE;
    ui.showProgress(progressView(title, job.phase, 5));
    try {
      return await pollToEnd(taskId, title, job.cancelled);
    } catch {
      // The service is gone, or answers what cannot be read: a dialog nobody can finish goes.
      if (active === mine) ui.showProgress(null);
      ui.showStatus(LOCAL_SERVICE_LOST, "error");
      return { status: "lost" };
    } finally {
      if (active === mine) active = null;
    }
  }

  async function runTask(job: TaskJob): Promise<TaskRun> {
    const started = await start(job);
    if ("failed" in started) return started.failed;
    job.accepted?.();
    const end = await follow(started.taskId, job);
    if (end.status === "done" && end.downloadId !== null && job.delivery) {
      // The service names the file after its source; an older service names none.
      const name = end.fileName ?? job.delivery.name;
      const location = await ui.deliver(end.downloadId, name);
      if (location) ui.showStatus(`${job.delivery.saved}${location}`, "success");
    }
    return end.status;
  }

  function cancelActiveTask() {
    cancels += 1;
    const task = active;
    active = null;
    ui.showProgress(null);
    if (task !== null) {
      ui.showStatus(task.cancelled, "info");
      postAbort(task.taskId);
    }
  }

  return { runTask, cancelActiveTask };
}
