import { useCallback, useEffect, useState } from "react";
import { bodyOf, deleteHistoryEntry, fieldsOf, getHistory, text } from "../service";
import { parseHistory, type HistoryEntry } from "../history";

/** How long typing must pause before the search is asked. */
export const SEARCH_DELAY_MS = 250;

const NOT_LOADED = "Could not read the history from the local service.";
const NOT_REMOVED = "Could not remove the entry.";

export interface HistoryState {
  /** The saved files the service listed, newest first; null until the first answer. */
  entries: HistoryEntry[] | null;
  /** The text typed into the search field. */
  search: string;
  setSearch(search: string): void;
  /** The search that `entries` answer: empty for the whole history. */
  listed: string;
  /** Why the last request failed, in the user's words; empty when it did not. */
  problem: string;
  setProblem(problem: string): void;
  /** Removes an entry from the history and, once the service has, from the list. */
  remove(entry: HistoryEntry): Promise<void>;
}

/** `value`, once it has stayed the same for `ms`. */
function useSettled<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

/** The history of saved files while its dialog is open: listed, searched by title, pruned. */
export function useHistory(): HistoryState {
  const [search, setSearch] = useState("");
  const asked = useSettled(search.trim(), SEARCH_DELAY_MS);
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [listed, setListed] = useState("");
  const [problem, setProblem] = useState("");

  useEffect(() => {
    // An answer to a search that has been typed over since is dropped.
    let current = true;
    (async () => {
      try {
        const response = await getHistory(asked || undefined);
        const body = await bodyOf(response);
        if (!current) return;
        if (!response.ok) {
          setProblem(text(fieldsOf(body).detail) || NOT_LOADED);
          return;
        }
        setEntries(parseHistory(body));
        setListed(asked);
        setProblem("");
      } catch {
        if (current) setProblem(NOT_LOADED);
      }
    })();
    return () => {
      current = false;
    };
  }, [asked]);

  const remove = useCallback(async (entry: HistoryEntry) => {
    try {
      const response = await deleteHistoryEntry(entry.id);
      // Not found: the entry was removed already, which is what the user asked for.
      if (!response.ok && response.status !== 404) {
        setProblem(text(fieldsOf(await bodyOf(response)).detail) || NOT_REMOVED);
        return;
      }
      setEntries((list) => list?.filter((held) => held.id !== entry.id) ?? null);
      setProblem("");
    } catch {
      setProblem(NOT_REMOVED);
    }
  }, []);

  return { entries, search, setSearch, listed, problem, setProblem, remove };
}
