import { useRef, type ReactNode } from "react";
import { useDialogFocus } from "../hooks/useDialogFocus";

interface Props {
  labelledBy: string;
  /** Backdrop and card classes of the dialog's look. */
  backdropClass?: string;
  cardClass: string;
  /** Called on a click on the backdrop and on Escape; without it both do nothing. */
  onDismiss?: () => void;
  /** Called on Escape instead of `onDismiss`, for a dialog that a stray click must not end. */
  onEscape?: () => void;
  /** Focus the dialog itself on opening instead of its first control. */
  focusDialog?: boolean;
  children: ReactNode;
}

/** A modal dialog over the page: focus moves in while it is open and back when it closes. */
export function Modal({
  labelledBy,
  backdropClass = "backdrop",
  cardClass,
  onDismiss,
  onEscape = onDismiss,
  focusDialog,
  children,
}: Props) {
  const card = useRef<HTMLDivElement>(null);
  const trapTab = useDialogFocus(card, focusDialog);
  return (
    <div
      className={backdropClass}
      // A press on the backdrop leaves focus where it is, inside the dialog, so that its keys
      // (Tab, Escape) keep working.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss?.();
      }}
    >
      <div
        ref={card}
        className={cardClass}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === "Escape" && onEscape) {
            event.stopPropagation();
            onEscape();
            return;
          }
          trapTab(event);
        }}
      >
        {children}
      </div>
    </div>
  );
}
