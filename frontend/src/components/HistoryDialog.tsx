import { formatBytes } from "../data";
import { entryName, savedDate, type HistoryEntry } from "../history";
import { useHistory, type HistoryState } from "../hooks/useHistory";
import { insideWindow, showInFolder } from "../shell";
import { DocumentDialog } from "./DocumentDialog";

function HistoryRow({ entry, state }: { entry: HistoryEntry; state: HistoryState }) {
  const titleId = `history-entry-${entry.id}`;
  const show = () =>
    void showInFolder(entry.path).catch(() =>
      state.setProblem("Could not show the file in its folder."),
    );
  return (
    <li className="history-entry">
      <div className="history-head">
        <h3 id={titleId}>{entryName(entry)}</h3>
        {entry.format && <span className="history-format">{entry.format}</span>}
      </div>
      <p className="history-facts">
        <time dateTime={entry.savedAt}>{savedDate(entry.savedAt)}</time>
        {" · "}
        {formatBytes(entry.size)}
      </p>
      <p className="history-path">{entry.path}</p>
      <div className="history-actions">
        {insideWindow() && (
          <button type="button" className="link-button" aria-describedby={titleId} onClick={show}>
            Show in folder
          </button>
        )}
        <button
          type="button"
          className="link-button"
          aria-describedby={titleId}
          onClick={() => void state.remove(entry)}
        >
          Remove
        </button>
      </div>
    </li>
  );
}

function HistoryList({ state }: { state: HistoryState }) {
  const { entries, listed, problem } = state;
  if (entries === null) {
    return (
      <p className="tools-note" role="status">
        {problem ? "" : "Reading the history..."}
      </p>
    );
  }
  if (entries.length === 0) {
    return <p className="tools-note">{listed ? "No saved file matches." : "Nothing saved yet."}</p>;
  }
  return (
    <ul className="history-list">
      {entries.map((entry) => (
        <HistoryRow key={entry.id} entry={entry} state={state} />
      ))}
    </ul>
  );
}

/** The files saved so far, newest first, searchable by title. */
export function HistoryDialog({ onClose }: { onClose(): void }) {
  const state = useHistory();
  return (
    <DocumentDialog
      id="history"
      title="Harvelo "
      accentTitle="History"
      onClose={onClose}
      actions={
        state.problem ? (
          <p className="tools-error history-error" role="alert">
            {state.problem}
          </p>
        ) : undefined
      }
    >
      <input
        type="search"
        className="input"
        aria-label="Search by title"
        placeholder="Search by title"
        value={state.search}
        onChange={(event) => state.setSearch(event.target.value)}
      />
      <HistoryList state={state} />
    </DocumentDialog>
  );
}
