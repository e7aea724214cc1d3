// The history of saved files as the service lists it, and how the page words its figures.

/** One saved file of GET /history. */
export interface HistoryEntry {
  id: number;
  /** The link the file came from, or the local file's name. */
  source: string;
  title: string;
  format: string;
  /** Where the file was saved: an absolute path. */
  path: string;
  /** Bytes. */
  size: number;
  /** Whole seconds, or null when the source did not say. */
  duration: number | null;
  /** When it was saved, in UTC ("2026-12-17T01:02:03Z"). */
  savedAt: string;
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

function entryOf(item: unknown): HistoryEntry | null {
  const fields = (typeof item === "object" && item !== null ? item : {}) as Record<string, unknown>;
  const { id, source, title, format, path, size, duration, savedAt } = fields;
  const valid =
    isCount(id) &&
    id > 0 &&
    typeof source === "string" &&
    typeof title === "string" &&
    typeof format === "string" &&
    typeof path === "string" &&
    path.startsWith("/") &&
    isCount(size) &&
    (duration === null || duration === undefined || isCount(duration)) &&
    typeof savedAt === "string";
  if (!valid) return null;
  return { id, source, title, format, path, size, duration: duration ?? null, savedAt };
}

/** The entries of GET /history in the service's order (newest first); items that are not entries are left out. */
export function parseHistory(body: unknown): HistoryEntry[] {
  const list = (body as { entries?: unknown } | null)?.entries;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => entryOf(item) ?? []);
}

/** When a file was saved, in the user's own time zone and words; the service's text when it reads as no time. */
export function savedDate(savedAt: string): string {
  const time = new Date(savedAt);
  if (Number.isNaN(time.getTime())) return savedAt;
  return time.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** What a row is called: its title, else the saved file's own name. */
export function entryName(entry: HistoryEntry): string {
  return entry.title || entry.path.slice(entry.path.lastIndexOf("/") + 1);
}
