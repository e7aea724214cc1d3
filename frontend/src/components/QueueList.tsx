import { memo, useState } from "react";
import { MP3_BITRATES, OUTPUT_FORMATS, formatFigure } from "../data";
import type { ItemChange, QueueItem } from "../queueItems";
import { isCancellable, isChangeable, isFinished } from "../queueItems";
import { insideWindow, showInFolder } from "../shell";

/** Rows are one height, so that only those in view need to be drawn. */
const ROW_HEIGHT = 72;
const VIEW_HEIGHT = 432;
/** Rows drawn beyond each edge of the view, so that a quick scroll never shows a gap. */
const OVERSCAN = 6;

interface Props {
  items: QueueItem[];
  onCancel(key: string): void;
  onRetry(key: string): void;
  /** Starts an item held because it was saved before. */
  onRelease(key: string): void;
  onRemove(key: string): void;
  onChange(key: string, change: ItemChange): void;
  onCancelAll(): void;
  onClearFinished(): void;
  onShowFailed(message: string, kind: "error"): void;
}

/** What an item's state line says. */
export function stateText(item: QueueItem): string {
  switch (item.state) {
    case "held":
      return item.note ?? "Saved before";
    case "waiting":
    case "starting":
      return "Waiting";
    case "running": {
      const phase = item.task?.phase;
      if (phase === "convert") return `Converting ${item.task?.progress ?? 0}%`;
      if (phase === "download") return `Downloading ${item.task?.progress ?? 0}%`;
      return "Waiting";
    }
    case "saving":
      return "Saving...";
    case "done":
      return "Saved";
    case "failed":
      return `Failed: ${item.error ?? "unknown reason"}`;
    case "cancelled":
      return "Cancelled";
  }
}

/** Speed, size and time left of a download, for a running item that has them. */
function transferText(item: QueueItem): string {
  const task = item.task;
  if (item.state !== "running" || !task || task.phase !== "download") return "";
  const parts = [
    formatFigure(task.speedBytes, true),
    `${formatFigure(task.downloadedBytes)} / ${formatFigure(task.totalBytes)}`,
  ];
  if (task.eta) parts.push(`${task.eta} s left`);
  return parts.join(" · ");
}

type RowProps = { item: QueueItem } & Omit<Props, "items" | "onCancelAll" | "onClearFinished">;

/** One item's row; drawn again only when its item or an action changes. */
const QueueRow = memo(function QueueRow({ item, ...actions }: RowProps) {
  const progress = item.state === "done" ? 100 : (item.task?.progress ?? 0);
  const isVideo = item.source.kind === "link" && item.source.video;
  return (
    <li className={`queue-item queue-${item.state}`} style={{ height: ROW_HEIGHT }}>
      {item.thumbnail ? (
        <img className="queue-thumb" src={item.thumbnail} alt="" />
      ) : (
        <div className="queue-thumb queue-thumb-icon" aria-hidden="true">
          {item.source.kind === "file" ? "♪" : "▶"}
        </div>
      )}
      <div className="queue-text">
        <p className="queue-title" title={item.title}>
          {item.title}
        </p>
        <p className="queue-state" role={item.state === "failed" ? "alert" : undefined}>
          {stateText(item)}
          {transferText(item) && <span className="queue-transfer"> {transferText(item)}</span>}
        </p>
        <div
          className="queue-track"
          role="progressbar"
          aria-label={`Progress of ${item.title}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress}
        >
          <div className="queue-bar" style={{ width: `${Math.min(progress, 100)}%` }} />
        </div>
      </div>
      {isVideo ? (
        <span className="queue-format">MP4</span>
      ) : (
        <div className="queue-choices">
          <select
            className="queue-format"
            aria-label={`Format of ${item.title}`}
            value={item.format}
            disabled={!isChangeable(item)}
            onChange={(event) => actions.onChange(item.key, { format: event.target.value })}
          >
            {OUTPUT_FORMATS.map((format) => (
              <option key={format.value} value={format.value}>
                {format.value.toUpperCase()}
              </option>
            ))}
          </select>
          {item.format === "mp3" && (
            <select
              className="queue-format"
              aria-label={`Bit rate of ${item.title}`}
              value={item.bitrate}
              disabled={!isChangeable(item)}
              onChange={(event) => actions.onChange(item.key, { bitrate: event.target.value })}
            >
              {MP3_BITRATES.map((rate) => (
                <option key={rate.value} value={rate.value}>
                  {rate.value}k
                </option>
              ))}
            </select>
          )}
        </div>
      )}
      <div className="queue-actions">
        {isCancellable(item) && (
          <button type="button" onClick={() => actions.onCancel(item.key)}>
            Cancel
          </button>
        )}
        {item.state === "held" && (
          <button type="button" onClick={() => actions.onRelease(item.key)}>
            Download again
          </button>
        )}
        {(item.state === "failed" || item.state === "cancelled") && (
          <button type="button" onClick={() => actions.onRetry(item.key)}>
            Retry
          </button>
        )}
        {item.state === "done" && item.savedPath && insideWindow() && (
          <button
            type="button"
            onClick={() =>
              showInFolder(item.savedPath ?? "").catch(() =>
                actions.onShowFailed("Could not show the file in its folder.", "error"),
              )
            }
          >
            Show in folder
          </button>
        )}
        {(isFinished(item) || item.state === "held") && (
          <button type="button" onClick={() => actions.onRemove(item.key)}>
            Remove
          </button>
        )}
      </div>
    </li>
  );
});

/** The queue as a list on the page; only the rows in view (and a few beyond) are drawn. */
export function QueueList({ items, onCancelAll, onClearFinished, ...rowActions }: Props) {
  const [scrollTop, setScrollTop] = useState(0);
  if (items.length === 0) return null;
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.ceil((scrollTop + VIEW_HEIGHT) / ROW_HEIGHT) + OVERSCAN);
  const done = items.filter((item) => item.state === "done").length;
  return (
    <section className="queue" aria-label="Queue">
      <div className="queue-head">
        <h2 className="queue-heading">
          Queue: {done} of {items.length} saved
        </h2>
        <button type="button" onClick={onCancelAll} disabled={!items.some(isCancellable)}>
          Cancel all
        </button>
        <button type="button" onClick={onClearFinished} disabled={!items.some(isFinished)}>
          Clear finished
        </button>
      </div>
      <div
        className="queue-scroll"
        style={{ maxHeight: VIEW_HEIGHT }}
        onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      >
        <ul
          className="queue-rows"
          style={{ height: items.length * ROW_HEIGHT, paddingTop: first * ROW_HEIGHT }}
        >
          {items.slice(first, last).map((item) => (
            <QueueRow key={item.key} item={item} {...rowActions} />
          ))}
        </ul>
      </div>
    </section>
  );
}
