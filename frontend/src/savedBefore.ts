// Whether a link was saved before in the same format, from the saved-files history.
import type { HistoryEntry } from "./history";

const YOUTUBE_HOSTS = /^(www\.|m\.|music\.)?(youtube\.com|youtu\.be|youtube-nocookie\.com)$/i;
const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;

/**
 * What names the same video however it was written: a YouTube video's id (watch, short, embed,
 * shorts and live links all name it), else the link itself.
 */
export function videoKey(link: string): string {
  try {
    const url = new URL(link);
    if (!YOUTUBE_HOSTS.test(url.hostname)) return link;
    const v = url.searchParams.get("v");
    if (v && VIDEO_ID.test(v)) return v;
    const last = url.pathname.split("/").filter(Boolean);
    const id = /youtu\.be$/i.test(url.hostname) ? last[0] : last[1];
    if (id && VIDEO_ID.test(id) && (last.length === 1 || /^(shorts|embed|live|v)$/.test(last[0]))) {
      return id;
    }
  } catch {
    // not a URL: the text names itself
  }
  return link;
}

/** The newest saved file of each video saved in `format`, by videoKey (history is newest first). */
export function savedInFormat(
  history: readonly HistoryEntry[],
  format: string,
): Map<string, HistoryEntry> {
  const saved = new Map<string, HistoryEntry>();
  for (const entry of history) {
    const key = videoKey(entry.source);
    if (entry.format === format && !saved.has(key)) saved.set(key, entry);
  }
  return saved;
}

/** "Already saved on 16 Dec 2026 to /home/jo/Music/Song.mp3". */
export function savedBeforeText(entry: HistoryEntry): string {
  const date = new Date(entry.savedAt);
  const day = Number.isNaN(date.getTime())
    ? entry.savedAt
    : date.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
  return `Already saved on ${day} to ${entry.path}`;
}
