import type { Status } from "../hooks/useStatus";

export function StatusLine({ status }: { status: Status }) {
  if (!status.text) return null;
  return (
    <div className={`status status-${status.kind}`} role="status" aria-live="polite">
      {status.text}
    </div>
  );
}
