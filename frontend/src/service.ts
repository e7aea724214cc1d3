// Client of the local service and the following of its background tasks. No React here: the
// hooks hand in the two things a task changes on screen (status line and progress dialog).
import { findConnection, type ServiceConnection } from "./connection";

export type StatusKind = "info" | "success" | "error";
export type ShowStatus = (text: string, kind?: StatusKind) => void;

/** What the progress dialog shows; `null` hides it. */
export interface ProgressView {
  phase: string;
  progress: number;
  speed: string;
  downloaded: string;
  total: string;
  eta: string;
}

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

export function postConvert(file: File, format: string, bitrate: string): Promise<Response> {
  const data = new FormData();
  data.append("file", file, file.name);
  data.append("format", format);
  data.append("bitrate", bitrate);
  return post("/convert", data);
}

export function postLinkConvert(url: string, format: string, bitrate: string): Promise<Response> {
  return post("/youtube/convert", form({ url, format, bitrate }));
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

// ---- reading answers -----------------------------------------------------------------------

type Fields = Record<string, unknown>;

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
export async function readTaskId(res: Response): Promise<string | null> {
  const id = fieldsOf(await res.json()).taskId;
  return typeof id === "string" && id !== "" ? id : null;
}

export function text(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

function phaseOf(value: unknown): string {
  return typeof value === "string" && value !== "" ? value : "download";
}

export function progressView(phase: string, progress: number): ProgressView {
  return { phase, progress, speed: "", downloaded: "", total: "", eta: "" };
}

// ---- following a task ----------------------------------------------------------------------

export interface TaskUi {
  showStatus: ShowStatus;
  showProgress(view: ProgressView | null): void;
}

export type Wait = (ms: number) => Promise<void>;

/** How a followed task ended: done (with its download id, if it made a file), failed or cancelled. */
export type TaskEnd =
  { status: "done"; downloadId: string | null } | { status: "failed" } | { status: "cancelled" };

export const wait: Wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export interface TaskTracker {
  /** Shows the dialog at 5 % and polls until the task ends; gives the download id or null. */
  followTask(taskId: string, phase: "convert" | "download"): Promise<string | null>;
  /** As `followTask`, for a flow that needs to know how the task ended, not only its file. */
  followTaskToEnd(taskId: string, phase: "convert" | "download"): Promise<TaskEnd>;
  pollTask(taskId: string): Promise<string | null>;
  /** Handler of the progress dialog's "Cancel" button. */
  cancelActiveTask(): void;
}

const CANCELLED: TaskEnd = { status: "cancelled" };

function downloadIdOf(end: TaskEnd): string | null {
  return end.status === "done" ? end.downloadId : null;
}

/**
 * One active-task slot and one cancel mark serve every flow. The cancel mark is a counter, so
 * that a loop started before a cancel stays cancelled even after a new task has been started.
 * An answer that arrives after a cancel is dropped: a cancelled task neither reappears nor
 * leads to delivery.
 */
export function createTaskTracker(ui: TaskUi, pause: Wait = wait): TaskTracker {
  let activeTask: string | null = null;
  let cancels = 0;

  async function pollToEnd(taskId: string): Promise<TaskEnd> {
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
        ui.showProgress(progressView(phaseOf(answer.phase), 100));
        await pause(DONE_HOLD_MS);
        if (cancelled()) return CANCELLED;
        ui.showProgress(null);
        const id = answer.downloadId;
        return { status: "done", downloadId: typeof id === "string" && id !== "" ? id : null };
      }
      if (answer.status === "error") {
        ui.showProgress(null);
        const error = answer.error;
        ui.showStatus(typeof error === "string" && error !== "" ? error : "Task failed.", "error");
        return { status: "failed" };
      }
      ui.showProgress({
        phase: phaseOf(answer.phase),
        progress: typeof answer.progress === "number" ? answer.progress : 0,
        speed: text(answer.speed),
        downloaded: text(answer.downloaded),
        total: text(answer.total),
        eta: text(answer.eta),
      });
      await pause(POLL_INTERVAL_MS);
    }
  }

  async function pollTask(taskId: string) {
    return downloadIdOf(await pollToEnd(taskId));
  }

  async function followTaskToEnd(taskId: string, phase: "convert" | "download") {
    activeTask = taskId;
    ui.showProgress(progressView(phase, 5));
    try {
      return await pollToEnd(taskId);
    } catch (error) {
      // The service is gone: the flow reports it, and a dialog nobody can finish goes away.
      if (activeTask === taskId) ui.showProgress(null);
      throw error;
    } finally {
      if (activeTask === taskId) activeTask = null;
    }
  }

  async function followTask(taskId: string, phase: "convert" | "download") {
    return downloadIdOf(await followTaskToEnd(taskId, phase));
  }

  function cancelActiveTask() {
    cancels += 1;
    const taskId = activeTask;
    activeTask = null;
    ui.showProgress(null);
    if (taskId !== null) {
      ui.showStatus("Download cancelled.", "info");
      postAbort(taskId);
    }
  }

  return { followTask, followTaskToEnd, pollTask, cancelActiveTask };
}
