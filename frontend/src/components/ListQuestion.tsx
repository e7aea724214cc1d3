import { Modal } from "./Modal";

interface Props {
  onVideo(): void;
  onPlaylist(): void;
  onCancel(): void;
}

/** Asks, for a link to a video inside a playlist, which of the two the user means. */
export function ListQuestion({ onVideo, onPlaylist, onCancel }: Props) {
  return (
    <Modal labelledBy="list-question-title" cardClass="dialog question" onDismiss={onCancel}>
      <h2 id="list-question-title" className="dialog-title">
        This link is a video in a playlist
      </h2>
      <p className="question-text">Download this video alone, or choose from the whole playlist?</p>
      <div className="question-actions">
        <button type="button" className="accent-button" onClick={onVideo}>
          This video
        </button>
        <button type="button" className="accent-button" onClick={onPlaylist}>
          Whole playlist
        </button>
        <button type="button" className="text-button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
