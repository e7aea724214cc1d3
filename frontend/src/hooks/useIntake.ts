import { useState } from "react";
import { parseHistory, type HistoryEntry } from "../history";
import type { LocalFile } from "../localFile";
import { listKind, splitLinks } from "../queue";
import { savedBeforeText, savedInFormat, videoKey } from "../savedBefore";
import { getHistory, getSettings } from "../service";
import { parseSettings } from "../settings";
import type { ListedEntry } from "../components/PlaylistDialog";
import type { ItemChoices, NewItem } from "./useQueue";

/** The saved-files history, newest first; empty when it cannot be read. */
export async function loadSavedFiles(): Promise<HistoryEntry[]> {
  try {
    const response = await getHistory();
    return response.ok ? parseHistory(await response.json()) : [];
  } catch {
    return [];
  }
}

/**
 * Whether the user wants the save dialog for a single item: the setting as the service holds
 * it now (the Settings dialog may have changed it), and yes when it cannot be read.
 */
export async function asksWhereToSave(): Promise<boolean> {
  try {
    const response = await getSettings();
    return !response.ok || parseSettings(await response.json()).askWhereToSave;
  } catch {
    return true;
  }
}

interface Queue {
  add(items: NewItem[], choices: ItemChoices): void;
}

/**
 * How files and links enter the queue: several files at once; several links at once (each
 * marked when it was saved before in the same format); a playlist or channel through its
 * checklist.
 */
export function useIntake(queue: Queue, choices: () => ItemChoices) {
  const [playlistLink, setPlaylistLink] = useState<string | null>(null);

  function addFiles(files: LocalFile[]) {
    queue.add(
      files.map((file) => ({ source: { kind: "file", file } })),
      choices(),
    );
  }

  async function addLinks(links: string[]) {
    const chosen = choices();
    const saved = savedInFormat(await loadSavedFiles(), chosen.format);
    const items = links.map((url): NewItem => {
      const before = saved.get(videoKey(url));
      return {
        source: { kind: "link", url, video: false },
        savedBefore: before ? savedBeforeText(before) : null,
      };
    });
    queue.add(items, chosen);
  }

  function addEntries(entries: ListedEntry[]) {
    queue.add(
      entries.map((entry) => ({
        source: { kind: "link", url: entry.url, video: false },
        title: entry.title,
      })),
      choices(),
    );
    setPlaylistLink(null);
  }

  /**
   * Sends a link text where it belongs: several links to the queue, a playlist or channel to its
   * checklist; one video (a video in a playlist too, whose playlist the link panel offers apart),
   * or no link at all (the single flow says what is wrong), to `single`.
   */
  function routeLinks(text: string, single: () => void) {
    const links = splitLinks(text);
    if (links.length > 1) void addLinks(links);
    else if (links.length === 1 && listKind(links[0]) === "list") setPlaylistLink(links[0]);
    else single();
  }

  return {
    playlistLink,
    addFiles,
    addLinks,
    addEntries,
    routeLinks,
    openPlaylist: (link: string) => setPlaylistLink(link),
    closePlaylist: () => setPlaylistLink(null),
  };
}
