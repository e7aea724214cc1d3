import type { ShowStatus } from "../service";
import type { DeliverFile } from "./useDelivery";

/** What every flow needs from the page: the status line, task following and delivery. */
export interface FlowContext {
  showStatus: ShowStatus;
  clearStatus(): void;
  followTask(taskId: string, phase: "convert" | "download"): Promise<string | null>;
  deliverFile: DeliverFile;
}
