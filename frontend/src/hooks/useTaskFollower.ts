import { useMemo, useState } from "react";
import { deliverFile } from "../delivery";
import { createTaskTracker, type ProgressView, type ShowStatus } from "../service";

/** The one task tracker of the page, with the progress dialog's state. */
export function useTaskFollower(showStatus: ShowStatus) {
  const [progress, setProgress] = useState<ProgressView | null>(null);
  const tracker = useMemo(
    () =>
      createTaskTracker({
        showStatus,
        showProgress: setProgress,
        deliver: (downloadId, suggestedName) => deliverFile(downloadId, suggestedName, showStatus),
      }),
    [showStatus],
  );
  return { progress, ...tracker };
}
