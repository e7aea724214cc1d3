// Stand-in until the history module lands: the saved files of GET /history.
export interface HistoryEntry {
  id: number;
  source: string;
  title: string;
  format: string;
  path: string;
  size: number;
  duration: number | null;
  savedAt: string;
}

export function parseHistory(body: unknown): HistoryEntry[] {
  const list = (body as { entries?: unknown } | null)?.entries;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (entry): entry is HistoryEntry =>
      typeof entry?.source === "string" &&
      typeof entry?.format === "string" &&
      typeof entry?.path === "string" &&
      typeof entry?.savedAt === "string",
  );
}
