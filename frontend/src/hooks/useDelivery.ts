import { useCallback } from "react";
import { deliverFile as deliver } from "../delivery";
import type { ShowStatus } from "../service";

export type DeliverFile = (downloadId: string, suggestedName: string) => Promise<string | null>;

export function useDelivery(showStatus: ShowStatus) {
  const deliverFile = useCallback<DeliverFile>(
    (downloadId, suggestedName) => deliver(downloadId, suggestedName, showStatus),
    [showStatus],
  );
  return { deliverFile };
}
