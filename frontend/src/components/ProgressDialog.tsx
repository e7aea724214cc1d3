import type { ProgressView } from "../service";
import { Modal } from "./Modal";

interface Props {
  view: ProgressView;
  onCancel(): void;
}

export function ProgressDialog({ view, onCancel }: Props) {
  const converting = view.phase === "convert";
  const downloading = !converting;
  return (
    <Modal labelledBy="progress-title" backdropClass="progress-backdrop" cardClass="progress">
      <div id="progress-title" className="progress-titlebar">
        Harvelo — Download Progress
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
          <div className="progress-bar" style={{ width: `${view.progress}%` }} />
        </div>
        <p className="progress-line progress-main">
          {converting ? "Converting... " : "Downloading... "}
          {view.progress}%
        </p>
        {downloading && view.speed && <p className="progress-line">Speed: {view.speed}</p>}
        {downloading && view.downloaded && (
          <p className="progress-line">
            Downloaded: {view.downloaded}
            {view.total && ` / ${view.total}`}
          </p>
        )}
        {view.eta && <p className="progress-line">Time left: {view.eta} sec</p>}
        {converting && <p className="progress-line">Converting audio with ffmpeg...</p>}
        <div className="progress-actions">
          <button type="button" className="progress-cancel" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </Modal>
  );
}
