import type { ShowStatus, TaskTracker } from "../service";

/** What every flow needs from the page: the status line and the running of its tasks. */
export interface FlowContext {
  showStatus: ShowStatus;
  clearStatus(): void;
  runTask: TaskTracker["runTask"];
}
