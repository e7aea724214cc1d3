import { useCallback, useState } from "react";
import type { ShowStatus, StatusKind } from "../service";

export interface Status {
  text: string;
  kind: StatusKind;
  /** Counts the messages shown, so that a message shown again counts as new. */
  serial: number;
}

/** The status line through which every flow reports; a later message replaces the earlier. */
export function useStatus() {
  const [status, setStatus] = useState<Status>({ text: "", kind: "info", serial: 0 });
  const showStatus = useCallback<ShowStatus>(
    (text, kind = "info") => setStatus(({ serial }) => ({ text, kind, serial: serial + 1 })),
    [],
  );
  const clearStatus = useCallback(
    () => setStatus(({ serial }) => ({ text: "", kind: "info", serial })),
    [],
  );
  return { status, showStatus, clearStatus };
}
