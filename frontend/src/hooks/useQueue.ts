import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { nameOf } from "../localFile";
import { parseTasks } from "../queue";
import {
  batchCounts,
  isActive,
  isCancellable,
  isChangeable,
  queueReducer,
  type ItemChange,
  type ItemSource,
  type QueueItem,
} from "../queueItems";
import {
  POLL_INTERVAL_MS,
  bodyOf,
  fieldsOf,
  getTasks,
  getVideoInfo,
  postAbort,
  postConvert,
  postLinkConvert,
  postSaveToFolder,
  postVideoDownload,
  refusalMessage,
} from "../service";
import { notifyBatchFinished } from "../shell";
import { videoInfoOf } from "./useVideoLink";

// The browser keeps six connections to the service: two for starts, two for the titles of
// pasted links, and the rest free for the poll of the tasks and the saves.
/** How many start requests the page keeps on their way at once; the service queues the rest. */
const STARTS_AT_ONCE = 2;
/** How many title lookups of pasted links are on their way at once. */
const LOOKUPS_AT_ONCE = 2;

/** The choices an item is added with. */
export interface ItemChoices {
  format: string;
  bitrate: string;
  evenLoudness: boolean;
  formatId: string;
}

let nextKey = 0;

/** What becomes an item: its source, its title when known, and why it is held, if it is. */
export interface NewItem {
  source: ItemSource;
  title?: string | null;
  /** Where and when the same thing was saved before: the item waits for the user. */
  savedBefore?: string | null;
}

function newItem({ source, title, savedBefore }: NewItem, choices: ItemChoices): QueueItem {
  nextKey += 1;
  const named = source.kind === "file" ? nameOf(source.file) : source.url;
  return {
    key: `item-${nextKey}`,
    source,
    title: title ?? named,
    thumbnail: null,
    format: source.kind === "link" && source.video ? "mp4" : choices.format,
    bitrate: choices.bitrate,
    evenLoudness: choices.evenLoudness,
    formatId: choices.formatId,
    state: savedBefore ? "held" : "waiting",
    taskId: null,
    startedAt: null,
    task: null,
    savedPath: null,
    error: null,
    note: savedBefore ?? null,
  };
}

/** Runs the jobs given to it, at most `count` at once, in the order given. */
function limited(count: number) {
  const waiting: (() => Promise<void>)[] = [];
  let running = 0;
  const next = () => {
    const job = running < count ? waiting.shift() : undefined;
    if (!job) return;
    running += 1;
    void job().finally(() => {
      running -= 1;
      next();
    });
  };
  return (job: () => Promise<void>) => {
    waiting.push(job);
    next();
  };
}

function startRequest(item: QueueItem): Promise<Response> {
  const { source, evenLoudness } = item;
  if (source.kind === "file") {
    return postConvert(source.file, item.format, item.bitrate, evenLoudness);
  }
  if (source.video) return postVideoDownload(source.url, item.formatId);
  return postLinkConvert(source.url, item.format, item.bitrate, evenLoudness);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "The request failed.";
}

/**
 * The queue: items added from files and links, each started as a task of the service as soon
 * as the page has sent fewer than `STARTS_AT_ONCE` starts, followed by one GET /tasks every
 * 300 ms while any runs, and saved into the folder files are saved to once done. When a batch
 * ends, the window sends one notification (only when it is not focused).
 */
export function useQueue() {
  const [items, dispatch] = useReducer(queueReducer, []);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const sending = useRef(new Set<string>());
  // The download ids whose save has been sent.
  const savesSent = useRef(new Set<string>());
  // Items cancelled while their start request was on its way; that request ends with a wake.
  const abandoned = useRef(new Set<string>());
  const [woken, wake] = useReducer((count: number) => count + 1, 0);
  const wasActive = useRef(false);
  const lookups = useRef(limited(LOOKUPS_AT_ONCE));

  const add = useCallback((sources: NewItem[], choices: ItemChoices) => {
    const added = sources.map((source) => newItem(source, choices));
    dispatch({ type: "add", items: added });
    // A link added without its title (pasted, not from a playlist) gets it from its info.
    sources.forEach(({ source, title }, index) => {
      if (source.kind === "link" && !title) lookups.current(() => lookUpTitle(added[index]));
    });
  }, []);

  async function lookUpTitle(item: QueueItem): Promise<void> {
    if (item.source.kind !== "link") return;
    try {
      const res = await getVideoInfo(item.source.url);
      if (!res.ok) return;
      const { title, thumbnail } = videoInfoOf(await res.json());
      dispatch({
        type: "described",
        key: item.key,
        title: title || null,
        thumbnail: thumbnail || null,
      });
    } catch {
      // the item keeps its link as its title
    }
  }

  // Starts waiting items, a few requests at a time. An item cancelled while its start is on its
  // way is given up: the task it gets is aborted at once, and the item may start again (a retry)
  // only once that request has ended.
  useEffect(() => {
    const waiting = items.filter(
      (item) => item.state === "waiting" && !sending.current.has(item.key),
    );
    for (const item of waiting.slice(0, Math.max(0, STARTS_AT_ONCE - sending.current.size))) {
      sending.current.add(item.key);
      dispatch({ type: "starting", key: item.key });
      void (async () => {
        const givenUp = () => abandoned.current.has(item.key);
        try {
          const res = await startRequest(item);
          if (!res.ok) {
            const error = await refusalMessage(res, "The service refused the item.", "text");
            if (!givenUp()) dispatch({ type: "failed", key: item.key, error });
            return;
          }
          const id = fieldsOf(await res.json()).taskId;
          if (typeof id !== "string" || id === "") throw new Error("The service gave no task.");
          if (givenUp()) postAbort(id);
          else dispatch({ type: "started", key: item.key, taskId: id, at: performance.now() });
        } catch (error) {
          if (!givenUp()) dispatch({ type: "failed", key: item.key, error: messageOf(error) });
        } finally {
          sending.current.delete(item.key);
          if (abandoned.current.delete(item.key)) wake();
        }
      })();
    }
  }, [items, woken]);

  // Follows the running tasks through one request for all of them, the next asked for only
  // once the last has been answered, so that an older answer never follows a newer one.
  const running = items.some((item) => item.state === "running");
  useEffect(() => {
    if (!running) return;
    let stopped = false;
    let timer: number | undefined;
    const poll = async () => {
      const sentAt = performance.now();
      try {
        const res = await getTasks();
        const body: unknown = res.ok ? await res.json() : null;
        if (body && !stopped) dispatch({ type: "polled", tasks: parseTasks(body), sentAt });
      } catch {
        // the next poll asks again
      }
      if (!stopped) timer = window.setTimeout(() => void poll(), POLL_INTERVAL_MS);
    };
    timer = window.setTimeout(() => void poll(), POLL_INTERVAL_MS);
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [running]);

  // Saves each finished file into the folder.
  useEffect(() => {
    for (const item of items) {
      if (item.state !== "saving") continue;
      const downloadId = item.task?.downloadId;
      if (!downloadId) {
        dispatch({ type: "failed", key: item.key, error: "The task made no file." });
        continue;
      }
      // A render for an input may come before the save's answer is applied, and still show the
      // item saving: each file is saved once, whatever the renders in between show.
      if (savesSent.current.has(downloadId)) continue;
      savesSent.current.add(downloadId);
      sending.current.add(item.key);
      void (async () => {
        try {
          const res = await postSaveToFolder(downloadId);
          const body = fieldsOf(await bodyOf(res));
          if (res.ok && typeof body.path === "string") {
            dispatch({ type: "saved", key: item.key, path: body.path });
          } else {
            const detail =
              typeof body.detail === "string" ? body.detail : "Could not save the file.";
            dispatch({ type: "failed", key: item.key, error: detail });
          }
        } catch (error) {
          dispatch({ type: "failed", key: item.key, error: messageOf(error) });
        } finally {
          sending.current.delete(item.key);
        }
      })();
    }
  }, [items]);

  // One notification when a batch has ended.
  const active = items.some(isActive);
  useEffect(() => {
    if (wasActive.current && !active) {
      const { saved, failed } = batchCounts(itemsRef.current);
      notifyBatchFinished(saved, failed).catch(() => undefined);
    }
    wasActive.current = active;
  }, [active]);

  const cancel = useCallback((key: string) => {
    const item = itemsRef.current.find((candidate) => candidate.key === key);
    if (!item) return;
    if (item.taskId && item.state === "running") postAbort(item.taskId);
    else if (item.state === "waiting") dispatch({ type: "cancelled", key });
    else if (item.state === "starting") {
      abandoned.current.add(key);
      dispatch({ type: "cancelled", key });
    }
  }, []);

  const cancelAll = useCallback(() => {
    for (const item of itemsRef.current) if (isCancellable(item)) cancel(item.key);
  }, [cancel]);

  // Stable, so that the rows of the list are drawn again only when their own item changes.
  const actions = useMemo(
    () => ({
      retry: (key: string) => dispatch({ type: "retry", key }),
      release: (key: string) => dispatch({ type: "release", key }),
      remove: (key: string) => dispatch({ type: "remove", key }),
      clearFinished: () => dispatch({ type: "clearFinished" }),
      change: (key: string, change: ItemChange) => {
        // A task waiting for a free download is given up and started again with the new choices.
        const item = itemsRef.current.find((candidate) => candidate.key === key);
        if (item?.state === "running" && item.taskId && isChangeable(item)) postAbort(item.taskId);
        dispatch({ type: "change", key, ...change });
      },
    }),
    [],
  );

  return { items, add, cancel, cancelAll, ...actions };
}
