import { useEffect, useRef } from "react";
import type { Status } from "../hooks/useStatus";
import { needsSignIn } from "../settings";

function scrollBehavior(): ScrollBehavior {
  return window.matchMedia("(prefers-reduced-motion: reduce)").matches ? "auto" : "smooth";
}

/**
 * The status line. Each new message is brought into view, scrolling the page only as far as
 * needed, since the line may lie below the fold or the user may have scrolled away while a
 * task ran. The live region around it is there from the start, empty, so that screen readers
 * follow it before the first message arrives; each message enters it as a new line, which is
 * read once, by the region, also when the same text is shown again. A failure that a browser's
 * sign-in may mend carries a button that opens the setting.
 */
export function StatusLine({ status, onSignIn }: { status: Status; onSignIn(): void }) {
  const line = useRef<HTMLDivElement>(null);
  const { text, serial } = status;

  useEffect(() => {
    if (!text) return;
    line.current?.scrollIntoView({
      block: "nearest",
      inline: "nearest",
      behavior: scrollBehavior(),
    });
  }, [text, serial]);

  return (
    <div className="status-region" aria-live="polite" aria-atomic="true">
      {text ? (
        <div
          key={serial}
          ref={line}
          className={`status status-${status.kind}`}
          role="status"
          aria-live="off"
        >
          {text}
          {status.kind === "error" && needsSignIn(text) && (
            <button type="button" className="link-button status-action" onClick={onSignIn}>
              Use sign-in from...
            </button>
          )}
        </div>
      ) : null}
    </div>
  );
}
