// The queue's items and how they change: added, started, followed through GET /tasks, saved,
// cancelled, retried, removed. Pure: the hook sends the requests and applies these.
import type { LocalFile } from "./localFile";
import type { TaskState } from "./queue";

export type ItemSource =
  { kind: "file"; file: LocalFile } | { kind: "link"; url: string; video: boolean };

export type ItemState =
  | "held" // saved before: waits until the user asks for it again
  | "waiting" // not yet given to the service
  | "starting" // its start request is on its way
  | "running" // the service's task runs
  | "saving" // done; being saved into the folder
  | "done"
  | "failed"
  | "cancelled";

export interface QueueItem {
  key: string;
  source: ItemSource;
  title: string;
  thumbnail: string | null;
  format: string;
  bitrate: string;
  evenLoudness: boolean;
  /** For a video: the format id of its resolution, or "best". */
  formatId: string;
  state: ItemState;
  taskId: string | null;
  /** When the service's answer gave the task (`performance.now()`), to judge polls by. */
  startedAt: number | null;
  /** The task as the last poll saw it. */
  task: TaskState | null;
  savedPath: string | null;
  error: string | null;
  /** Why the item is held: where and when it was saved before. */
  note: string | null;
}

export type QueueAction =
  | { type: "add"; items: QueueItem[] }
  | { type: "starting"; key: string }
  | { type: "started"; key: string; taskId: string; at: number }
  | { type: "failed"; key: string; error: string }
  | { type: "polled"; tasks: Map<string, TaskState>; sentAt: number }
  | { type: "saved"; key: string; path: string }
  | { type: "cancelled"; key: string }
  | { type: "retry"; key: string }
  | { type: "release"; key: string }
  | { type: "remove"; key: string }
  | { type: "clearFinished" }
  | { type: "described"; key: string; title: string | null; thumbnail: string | null }
  | ({ type: "change"; key: string } & ItemChange);

/** The choices of an item that may change while it waits. */
export interface ItemChange {
  format?: string;
  bitrate?: string;
}

export const FINISHED: readonly ItemState[] = ["done", "failed", "cancelled"];

/**
 * Whether the item's choices may still change: before it is given to the service, or while its
 * task waits for a free download (it is then started again with the new choices).
 */
export function isChangeable(item: QueueItem): boolean {
  if (item.state === "running") return item.task?.phase === "waiting";
  return item.state === "waiting" || item.state === "held";
}

export function isFinished(item: QueueItem): boolean {
  return FINISHED.includes(item.state);
}

/** Whether anything is still to happen to the item without the user. */
export function isActive(item: QueueItem): boolean {
  return !isFinished(item) && item.state !== "held";
}

/** Whether a cancel can still stop the item: not once its file is being saved. */
export function isCancellable(item: QueueItem): boolean {
  return item.state === "waiting" || item.state === "starting" || item.state === "running";
}

function update(items: QueueItem[], key: string, change: Partial<QueueItem>): QueueItem[] {
  return items.map((item) => (item.key === key ? { ...item, ...change } : item));
}

/** An item's state once the poll saw its task as `task`. */
function followed(item: QueueItem, task: TaskState): QueueItem {
  switch (task.status) {
    case "running":
      return { ...item, task };
    case "done":
      return { ...item, task, state: "saving" };
    case "error":
      return { ...item, task, state: "failed", error: task.error ?? "The task failed." };
    case "cancelled":
      return { ...item, task, state: "cancelled" };
  }
}

function sameTask(before: TaskState | null, after: TaskState): boolean {
  if (before === null) return false;
  return (Object.keys(after) as (keyof TaskState)[]).every((key) => before[key] === after[key]);
}

/**
 * The items once a poll sent at `sentAt` saw their tasks as `tasks`. An item whose task did not
 * change stays the same object, and so does the list when none did: nothing is drawn again for
 * them.
 */
function polled(items: QueueItem[], tasks: Map<string, TaskState>, sentAt: number): QueueItem[] {
  let changed = false;
  const after = items.map((item) => {
    if (item.state !== "running" || item.taskId === null) return item;
    const task = tasks.get(item.taskId);
    if (task && sameTask(item.task, task)) return item;
    // A poll sent before the task's start was answered may not know the task yet.
    if (!task && (item.startedAt ?? 0) >= sentAt) return item;
    changed = true;
    // A task the service no longer holds (it restarted, or the task expired) ended unseen.
    if (!task) return { ...item, state: "failed" as const, error: "The task was lost." };
    return followed(item, task);
  });
  return changed ? after : items;
}

export function queueReducer(items: QueueItem[], action: QueueAction): QueueItem[] {
  switch (action.type) {
    case "add":
      return [...items, ...action.items];
    case "starting":
      return update(items, action.key, { state: "starting" });
    case "started":
      return update(items, action.key, {
        state: "running",
        taskId: action.taskId,
        startedAt: action.at,
      });
    case "failed":
      return update(items, action.key, { state: "failed", error: action.error });
    case "polled":
      return polled(items, action.tasks, action.sentAt);
    case "saved":
      return update(items, action.key, { state: "done", savedPath: action.path });
    case "cancelled":
      return update(items, action.key, { state: "cancelled" });
    case "retry":
      return items.map((item) =>
        item.key === action.key && (item.state === "failed" || item.state === "cancelled")
          ? { ...item, state: "waiting", taskId: null, task: null, error: null, savedPath: null }
          : item,
      );
    case "release":
      return items.map((item) =>
        item.key === action.key && item.state === "held"
          ? { ...item, state: "waiting", note: null }
          : item,
      );
    case "remove":
      return items.filter((item) => item.key !== action.key);
    case "clearFinished":
      return items.filter((item) => !isFinished(item));
    case "described":
      return items.map((item) =>
        item.key === action.key
          ? { ...item, title: action.title ?? item.title, thumbnail: action.thumbnail }
          : item,
      );
    case "change": {
      const { key, type: _type, ...change } = action;
      const defined = Object.fromEntries(
        Object.entries(change).filter(([, value]) => value !== undefined),
      );
      return items.map((item) => {
        if (item.key !== key || !isChangeable(item)) return item;
        if (item.state !== "running") return { ...item, ...defined };
        return { ...item, ...defined, state: "waiting", taskId: null, task: null };
      });
    }
  }
}

/** What a finished batch counts: files saved and items that failed. */
export function batchCounts(items: QueueItem[]): { saved: number; failed: number } {
  return {
    saved: items.filter((item) => item.state === "done").length,
    failed: items.filter((item) => item.state === "failed").length,
  };
}
