import { useEffect, useState } from "react";
import type { HistoryEntry } from "../history";
import { parsePlaylist, type Playlist, type PlaylistEntry } from "../queue";
import { savedBeforeText, savedInFormat, videoKey } from "../savedBefore";
import { bodyOf, getPlaylist, refusalMessage } from "../service";
import { DocumentDialog } from "./DocumentDialog";

const NOT_READ = "Could not read the playlist. It may be private or unavailable.";

/** A playlist entry as the checklist shows it: whether it was saved before, and where. */
export interface ListedEntry extends PlaylistEntry {
  savedBefore: string | null;
}

interface Props {
  link: string;
  /** The format the entries will be saved in: those saved before in it start unchecked. */
  format: string;
  /** The saved-files history; an empty list when it cannot be read. */
  loadSaved(): Promise<HistoryEntry[]>;
  onAdd(entries: ListedEntry[]): void;
  onClose(): void;
}

type Reading = { state: "reading" } | { state: "failed"; message: string } | { state: "read" };

function lengthText(seconds: number | null): string {
  if (seconds === null) return "";
  const whole = Math.round(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = String(whole % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

async function readPlaylist(link: string): Promise<Playlist> {
  const response = await getPlaylist(link);
  if (!response.ok) throw new Error(await refusalMessage(response, NOT_READ, "text"));
  const playlist = parsePlaylist(await bodyOf(response));
  if (!playlist) throw new Error(NOT_READ);
  return playlist;
}

/**
 * A playlist's or channel's videos with check boxes, all checked but those already saved in the
 * same format; the checked ones are added to the queue.
 */
export function PlaylistDialog({ link, format, loadSaved, onAdd, onClose }: Props) {
  const [reading, setReading] = useState<Reading>({ state: "reading" });
  const [title, setTitle] = useState<string | null>(null);
  const [entries, setEntries] = useState<ListedEntry[]>([]);
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let current = true;
    Promise.all([readPlaylist(link), loadSaved().catch(() => [])])
      .then(([playlist, history]) => {
        if (!current) return;
        const saved = savedInFormat(history, format);
        const listed = playlist.entries.map((entry) => {
          const before = saved.get(videoKey(entry.url));
          return { ...entry, savedBefore: before ? savedBeforeText(before) : null };
        });
        setTitle(playlist.title);
        setEntries(listed);
        setChecked(new Set(listed.filter((e) => !e.savedBefore).map((e) => e.id)));
        setReading({ state: "read" });
      })
      .catch((error: unknown) => {
        if (current) setReading({ state: "failed", message: (error as Error).message || NOT_READ });
      });
    return () => {
      current = false;
    };
  }, [link, format, loadSaved]);

  function toggle(id: string) {
    setChecked((before) => {
      const after = new Set(before);
      if (!after.delete(id)) after.add(id);
      return after;
    });
  }

  const chosen = entries.filter((entry) => checked.has(entry.id));
  return (
    <DocumentDialog
      id="playlist"
      title="Playlist: "
      accentTitle={title ?? "videos"}
      onClose={onClose}
      actions={
        reading.state === "read" && (
          <div className="playlist-actions">
            <p className="playlist-count" role="status">
              {chosen.length} of {entries.length} chosen
            </p>
            <button
              type="button"
              className="text-button"
              onClick={() => setChecked(new Set(entries.map((e) => e.id)))}
            >
              Choose all
            </button>
            <button type="button" className="text-button" onClick={() => setChecked(new Set())}>
              Choose none
            </button>
            <button
              type="button"
              className="accent-button"
              disabled={chosen.length === 0}
              onClick={() => onAdd(chosen)}
            >
              Add {chosen.length} to the queue
            </button>
          </div>
        )
      }
    >
      {reading.state === "reading" && (
        <p className="tools-note" role="status">
          Reading the playlist...
        </p>
      )}
      {reading.state === "failed" && (
        <p className="tools-error" role="alert">
          {reading.message}
        </p>
      )}
      {reading.state === "read" && entries.length === 0 && (
        <p className="tools-note">This playlist has no videos.</p>
      )}
      {reading.state === "read" && entries.length > 0 && (
        <ul className="playlist-entries" aria-label="Videos of the playlist">
          {entries.map((entry) => (
            <li key={entry.id} className="playlist-entry">
              <label>
                <input
                  type="checkbox"
                  checked={checked.has(entry.id)}
                  onChange={() => toggle(entry.id)}
                />
                <span className="playlist-title">{entry.title ?? entry.url}</span>
                <span className="playlist-length">{lengthText(entry.duration)}</span>
              </label>
              {entry.savedBefore && <p className="playlist-saved">{entry.savedBefore}</p>}
            </li>
          ))}
        </ul>
      )}
    </DocumentDialog>
  );
}
