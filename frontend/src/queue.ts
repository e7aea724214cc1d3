// What the queue reads: pasted links, the service's list of tasks and a playlist's entries.

/** A playlist's or channel's video, as GET /playlist lists it. */
export interface PlaylistEntry {
  id: string;
  title: string | null;
  url: string;
  /** Whole seconds, or null when the playlist does not say. */
  duration: number | null;
}

export interface Playlist {
  title: string | null;
  entries: PlaylistEntry[];
}

export type TaskStatus = "running" | "done" | "error" | "cancelled";

/** One task of GET /tasks: what the queue shows of it. */
export interface TaskState {
  id: string;
  status: TaskStatus;
  /** "waiting" for a free download, "download" or "convert". */
  phase: string;
  progress: number;
  speedBytes: number | null;
  downloadedBytes: number | null;
  totalBytes: number | null;
  eta: string;
  downloadId: string | null;
  fileName: string | null;
  error: string | null;
}

/**
 * The links of a pasted text: its words (split at white space) that read as http or https
 * addresses, or as a host and path ("youtu.be/..."), each once, in the order given.
 */
export function splitLinks(text: string): string[] {
  const links: string[] = [];
  for (const word of text.split(/\s+/)) {
    const candidate = /^https?:\/\//i.test(word) ? word : `https://${word}`;
    if (word === "" || links.includes(word)) continue;
    try {
      const url = new URL(candidate);
      if (url.hostname.includes(".") && (url.protocol === "https:" || url.protocol === "http:")) {
        links.push(word);
      }
    } catch {
      // not a link: skipped
    }
  }
  return links;
}

const YOUTUBE_HOSTS = /^(www\.|m\.|music\.)?(youtube\.com|youtu\.be|youtube-nocookie\.com)$/i;

/**
 * What a link names on YouTube: a video in a list (a watch link with "list="), a list or channel
 * only, or anything else ("single": one video, or another site's link).
 */
export function listKind(link: string): "single" | "list" | "videoInList" {
  let url: URL;
  try {
    url = new URL(/^https?:\/\//i.test(link) ? link : `https://${link}`);
  } catch {
    return "single";
  }
  if (!YOUTUBE_HOSTS.test(url.hostname)) return "single";
  const hasList = url.searchParams.has("list");
  const video = url.searchParams.has("v") || /youtu\.be$/i.test(url.hostname);
  if (hasList) return video ? "videoInList" : "list";
  return /^\/(@[^/]+|channel\/[^/]+|c\/[^/]+|user\/[^/]+)(\/(videos|shorts|streams))?\/?$/.test(
    url.pathname,
  )
    ? "list"
    : "single";
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

const STATUSES: readonly TaskStatus[] = ["running", "done", "error", "cancelled"];

function taskOf(item: unknown): TaskState | null {
  const fields = (item ?? {}) as Record<string, unknown>;
  const id = textOrNull(fields.id);
  const status = STATUSES.find((known) => known === fields.status);
  if (id === null || status === undefined) return null;
  return {
    id,
    status,
    phase: textOrNull(fields.phase) ?? "download",
    progress: Math.min(100, numberOrNull(fields.progress) ?? 0),
    speedBytes: numberOrNull(fields.speedBytes),
    downloadedBytes: numberOrNull(fields.downloadedBytes),
    totalBytes: numberOrNull(fields.totalBytes),
    eta: textOrNull(fields.eta) ?? "",
    downloadId: textOrNull(fields.downloadId),
    fileName: textOrNull(fields.fileName),
    error: textOrNull(fields.error),
  };
}

/** The tasks of GET /tasks by id; entries that are not tasks are left out. */
export function parseTasks(body: unknown): Map<string, TaskState> {
  const list = (body as { tasks?: unknown } | null)?.tasks;
  const tasks = new Map<string, TaskState>();
  if (!Array.isArray(list)) return tasks;
  for (const item of list) {
    const task = taskOf(item);
    if (task) tasks.set(task.id, task);
  }
  return tasks;
}

/** The answer of GET /playlist, or null when it is not one; entries without an id or address are left out. */
export function parsePlaylist(body: unknown): Playlist | null {
  const fields = (body ?? {}) as Record<string, unknown>;
  if (!Array.isArray(fields.entries)) return null;
  const entries = fields.entries.flatMap((item): PlaylistEntry[] => {
    const entry = (item ?? {}) as Record<string, unknown>;
    const id = textOrNull(entry.id);
    const url = textOrNull(entry.url);
    if (id === null || url === null || !/^https?:\/\//.test(url)) return [];
    return [{ id, url, title: textOrNull(entry.title), duration: numberOrNull(entry.duration) }];
  });
  return { title: textOrNull(fields.title), entries };
}
