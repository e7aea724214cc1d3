import { describe, expect, it } from "vitest";
import type { TaskState } from "./queue";
import { batchCounts, isActive, queueReducer, type QueueItem } from "./queueItems";

function item(key: string, change: Partial<QueueItem> = {}): QueueItem {
  return {
    key,
    source: { kind: "link", url: `https://youtu.be/${key}`, video: false },
    title: key,
    thumbnail: null,
    format: "mp3",
    bitrate: "192",
    evenLoudness: false,
    formatId: "best",
    state: "waiting",
    taskId: null,
    startedAt: 10,
    task: null,
    savedPath: null,
    error: null,
    note: null,
    ...change,
  };
}

function task(id: string, change: Partial<TaskState>): TaskState {
  return {
    id,
    status: "running",
    phase: "download",
    progress: 0,
    speedBytes: null,
    downloadedBytes: null,
    totalBytes: null,
    eta: "",
    downloadId: null,
    fileName: null,
    error: null,
    ...change,
  };
}

describe("the queue's items", () => {
  it("follows each running item's task through a poll, and a lost task fails its item", () => {
    const items = [
      item("a", { state: "running", taskId: "t1" }),
      item("b", { state: "running", taskId: "t2" }),
      item("c", { state: "running", taskId: "t3" }),
      item("d", { state: "running", taskId: "t4" }),
      item("e", { state: "running", taskId: "gone" }),
      item("f"),
      // Its start was answered after the poll was sent: the poll could not know it yet.
      item("g", { state: "running", taskId: "new", startedAt: 30 }),
    ];
    const tasks = new Map([
      ["t1", task("t1", { progress: 40 })],
      ["t2", task("t2", { status: "done", downloadId: "d2" })],
      ["t3", task("t3", { status: "error", error: "Video unavailable." })],
      ["t4", task("t4", { status: "cancelled" })],
    ]);
    const after = queueReducer(items, { type: "polled", tasks, sentAt: 20 });
    expect(after.map((i) => i.state)).toEqual([
      "running",
      "saving",
      "failed",
      "cancelled",
      "failed",
      "waiting",
      "running",
    ]);
    expect(after[0].task?.progress).toBe(40);
    expect(after[2].error).toBe("Video unavailable.");
    expect(after[4].error).toBe("The task was lost.");
    // A poll that changes nothing keeps the list, so nothing is drawn again.
    expect(queueReducer(after, { type: "polled", tasks, sentAt: 20 })).toBe(after);
    // The next poll, sent after that start, judges it.
    const next = queueReducer(after, { type: "polled", tasks, sentAt: 40 });
    expect(next[6].error).toBe("The task was lost.");
  });

  it("retries only what failed or was cancelled, and changes only what waits", () => {
    let items = [
      item("a", { state: "failed", taskId: "t1", error: "x" }),
      item("b", { state: "done", savedPath: "/m/b.mp3" }),
      item("c"),
    ];
    items = queueReducer(items, { type: "retry", key: "a" });
    items = queueReducer(items, { type: "retry", key: "b" });
    expect(items.map((i) => [i.state, i.taskId, i.error])).toEqual([
      ["waiting", null, null],
      ["done", null, null],
      ["waiting", null, null],
    ]);
    items = queueReducer(items, { type: "change", key: "c", format: "flac" });
    items = queueReducer(items, { type: "change", key: "b", format: "flac" });
    expect(items.map((i) => i.format)).toEqual(["mp3", "mp3", "flac"]);

    // A task waiting for a free download starts again in the new format; a downloading one stays.
    const waiting = item("w", {
      state: "running",
      taskId: "t5",
      task: task("t5", { phase: "waiting" }),
    });
    const running = item("r", { state: "running", taskId: "t6", task: task("t6", {}) });
    const changed = [waiting, running].reduce(
      (list, { key }) => queueReducer(list, { type: "change", key, format: "ogg" }),
      [waiting, running],
    );
    expect(changed.map((i) => [i.state, i.taskId, i.format])).toEqual([
      ["waiting", null, "ogg"],
      ["running", "t6", "mp3"],
    ]);
  });

  it("clears what finished and counts a batch", () => {
    const items = [
      item("a", { state: "done" }),
      item("b", { state: "failed" }),
      item("c", { state: "cancelled" }),
      item("d", { state: "running" }),
      item("e", { state: "done" }),
    ];
    expect(batchCounts(items)).toEqual({ saved: 2, failed: 1 });
    expect(queueReducer(items, { type: "clearFinished" }).map((i) => i.key)).toEqual(["d"]);
    expect(queueReducer(items, { type: "remove", key: "d" })).toHaveLength(4);
  });

  it("holds an item saved before until the user releases it, outside the batch meanwhile", () => {
    let items = [item("a", { state: "held", note: "Already saved" }), item("b", { state: "done" })];
    expect(items.map(isActive)).toEqual([false, false]);
    expect(queueReducer(items, { type: "clearFinished" }).map((i) => i.key)).toEqual(["a"]);
    items = queueReducer(items, { type: "change", key: "a", format: "flac" });
    items = queueReducer(items, { type: "release", key: "a" });
    expect([items[0].state, items[0].note, items[0].format]).toEqual(["waiting", null, "flac"]);
  });
});
