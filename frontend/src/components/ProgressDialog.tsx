import { formatFigure, NO_FIGURE } from "../data";
import type { ProgressView } from "../service";
import { Modal } from "./Modal";

interface Props {
  view: ProgressView;
  onCancel(): void;
}

function timeLeft(eta: string): string {
  return `Time left: ${eta ? `${eta} sec` : NO_FIGURE}`;
}

/**
 * The lines under the percentage. Every phase fills the same three reserved rows, with a dash
 * for a figure that does not exist yet, so that the dialog keeps one size from its first frame
 * to its last and its Cancel button never moves.
 */
function detailLines(view: ProgressView): string[] {
  if (view.phase === "convert") {
    return [timeLeft(view.eta), "Converting audio with ffmpeg..."];
  }
  return [
    `Speed: ${formatFigure(view.speed, true)}`,
    `Downloaded: ${formatFigure(view.downloaded)} / ${formatFigure(view.total)}`,
    timeLeft(view.eta),
  ];
}

export function ProgressDialog({ view, onCancel }: Props) {
  const converting = view.phase === "convert";
  return (
    <Modal
      labelledBy="progress-title"
      backdropClass="progress-backdrop"
      cardClass="progress"
      onEscape={onCancel}
    >
      <div id="progress-title" className="progress-titlebar">
        {view.title}
      </div>
      <div className="progress-content">
        <div
          className="progress-track"
          role="progressbar"
          aria-labelledby="progress-title"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={view.progress}
        >
          {/* The bar moves to each new figure quickly and jumps to a full bar, so that it rests
              where the percentage below it says. */}
          <div
            className={view.progress >= 100 ? "progress-bar progress-bar-full" : "progress-bar"}
            style={{ width: `${Math.min(Math.max(view.progress, 0), 100)}%` }}
          />
        </div>
        <p className="progress-line progress-main">
          {converting ? "Converting... " : "Downloading... "}
          {view.progress}%
        </p>
        <div className="progress-lines">
          {detailLines(view).map((line) => (
            <p key={line.split(":")[0]} className="progress-line">
              {line}
            </p>
          ))}
        </div>
        <div className="progress-actions">
          <button type="button" className="progress-cancel" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </Modal>
  );
}
