import { useCallback, useEffect, useRef, useState } from "react";
import {
  getTools,
  isServiceLost,
  LOCAL_SERVICE_LOST,
  postDenoUpdate,
  postYtdlpUpdate,
  wait,
  type ShowStatus,
  type TaskTracker,
} from "../service";
import { hasInstalledDeno, readToolsReport, type ToolsReport } from "../tools";
import { useFlag } from "./useFlag";

/** Time between two asks while the service's probes still run. */
export const TOOLS_POLL_MS = 500;
/**
 * How often the first ask after start is repeated while the service cannot be reached: the
 * service starts beside the window and may not listen yet when the page first asks.
 */
export const TOOLS_START_ATTEMPTS = 20;

export const TOOLS_UNREADABLE = "The local service did not say how its tools are.";

interface Input {
  showStatus: ShowStatus;
  runTask: TaskTracker["runTask"];
  /** Closes the Tools dialog once an update has been accepted and is followed instead. */
  closeDialog(): void;
}

/**
 * The page's knowledge of the service's tools: asked once after start and again on each
 * opening of the Tools dialog and after an update of yt-dlp or Deno, each time until the
 * service's probes have ended. A newer ask supersedes an older one that is still waiting.
 */
export function useTools({ showStatus, runTask, closeDialog }: Input) {
  const [report, setReport] = useState<ToolsReport | null>(null);
  /** Why the last ask gave no report: the service cannot be reached or answered nonsense. */
  const [problem, setProblem] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [updating, updatingRef, setUpdating] = useFlag();
  const [denoUpdating, denoUpdatingRef, setDenoUpdating] = useFlag();
  /** Why the service refused the last update; shown in the dialog. */
  const [updateError, setUpdateError] = useState<string | null>(null);
  const generation = useRef(0);

  /** Asks until the probes have ended; gives the final report, or null when none came. */
  const refresh = useCallback(async (attempts = 1): Promise<ToolsReport | null> => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    setAsking(true);
    setProblem(null);
    for (let failures = 0; ;) {
      let next: ToolsReport | null = null;
      let failure: string | null = null;
      try {
        const res = await getTools();
        if (res.ok) next = readToolsReport(await res.json());
        else failure = TOOLS_UNREADABLE;
      } catch (error) {
        failure = isServiceLost(error) ? LOCAL_SERVICE_LOST : TOOLS_UNREADABLE;
      }
      if (!current()) return null;
      if (next?.checked) {
        setReport(next);
        setAsking(false);
        return next;
      }
      if (next) {
        setReport(next);
      } else if (failure !== LOCAL_SERVICE_LOST || ++failures >= attempts) {
        setReport(null);
        setProblem(failure);
        setAsking(false);
        return null;
      }
      await wait(TOOLS_POLL_MS);
      if (!current()) return null;
    }
  }, []);

  useEffect(() => {
    void refresh(TOOLS_START_ATTEMPTS);
    // A later ask of an unmounted page ends at its next step.
    return () => void ++generation.current;
  }, [refresh]);

  /** For an opening of the dialog: an earlier refusal no longer stands. */
  function check() {
    setUpdateError(null);
    void refresh();
  }

  /**
   * Runs one tool's update as a task: the dialog shows a refusal, the progress dialog and the
   * status line the rest, and the tools are asked again at its end.
   */
  async function runUpdate(update: {
    flag: typeof updatingRef;
    setFlag(on: boolean): void;
    start(): Promise<Response>;
    refused: string;
    running: string;
    doneMessage(after: ToolsReport | null): string;
  }) {
    if (update.flag.current) return;
    update.setFlag(true);
    setUpdateError(null);
    try {
      const run = await runTask({
        start: update.start,
        refusal: { fallback: update.refused, rule: "present" },
        phase: "download",
        cancelled: "Download cancelled.",
        // Until the service has taken the update the dialog reports; from then on the progress
        // dialog and the status line report, as for every task.
        reportStart: setUpdateError,
        accepted() {
          closeDialog();
          showStatus(update.running, "info");
        },
      });
      if (run === "unstarted") return;
      if (run === "refused") {
        // A refusal may mean that an update already runs: the dialog then shows it.
        void refresh();
        return;
      }
      // Whatever the end, the tools may have changed.
      const after = await refresh();
      if (run === "done") showStatus(update.doneMessage(after), "success");
    } finally {
      update.setFlag(false);
    }
  }

  function updateYtdlp() {
    return runUpdate({
      flag: updatingRef,
      setFlag: setUpdating,
      start: postYtdlpUpdate,
      refused: "yt-dlp could not be updated.",
      running: "Updating yt-dlp...",
      doneMessage(after) {
        const version = after?.ytdlp?.version;
        return version ? `yt-dlp was updated to version ${version}.` : "yt-dlp was updated.";
      },
    });
  }

  /** Installs Deno through Harvelo, or updates the Deno installed so. */
  function updateDeno() {
    const installing = !hasInstalledDeno(report);
    return runUpdate({
      flag: denoUpdatingRef,
      setFlag: setDenoUpdating,
      start: postDenoUpdate,
      refused: installing ? "Deno could not be installed." : "Deno could not be updated.",
      running: installing ? "Installing Deno..." : "Updating Deno...",
      doneMessage(after) {
        const version = after?.runtimes.find((r) => r.name === "deno" && r.installed)?.version;
        const done = installing ? "Deno was installed" : "Deno was updated";
        return version ? `${done}: version ${version}.` : `${done}.`;
      },
    });
  }

  return {
    report,
    problem,
    asking,
    check,
    updating,
    denoUpdating,
    updateError,
    updateYtdlp,
    updateDeno,
  };
}

export type Tools = ReturnType<typeof useTools>;
