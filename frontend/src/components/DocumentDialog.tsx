import type { ReactNode } from "react";
import { Modal } from "./Modal";

interface Props {
  id: string;
  title: string;
  accentTitle: string;
  onClose(): void;
  children: ReactNode;
  /** Controls under the scrolling text, always in view. */
  actions?: ReactNode;
}

/** Frame of the footer's dialogs; a click on the backdrop or Escape closes it too. */
export function DocumentDialog({ id, title, accentTitle, onClose, children, actions }: Props) {
  return (
    <Modal labelledBy={`${id}-title`} cardClass="dialog document" onDismiss={onClose}>
      <div className="document-head">
        <h2 id={`${id}-title`} className="dialog-title">
          {title}
          <span className="accent">{accentTitle}</span>
        </h2>
        <button type="button" className="close" onClick={onClose}>
          ✕ Close
        </button>
      </div>
      <div className="document-body" tabIndex={0}>
        {children}
      </div>
      {actions}
    </Modal>
  );
}
