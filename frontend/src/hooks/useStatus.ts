import { useCallback, useState } from "react";
import type { ShowStatus, StatusKind } from "../service";

export interface Status {
  text: string;
  kind: StatusKind;
}

/** The status line through which every flow reports; a later message replaces the earlier. */
export function useStatus() {
  const [status, setStatus] = useState<Status>({ text: "", kind: "info" });
  const showStatus = useCallback<ShowStatus>(
    (text, kind = "info") => setStatus({ text, kind }),
    [],
  );
  const clearStatus = useCallback(() => setStatus({ text: "", kind: "info" }), []);
  return { status, showStatus, clearStatus };
}
