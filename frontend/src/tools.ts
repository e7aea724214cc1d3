// What the service found out about the helper programs it runs (ffmpeg, yt-dlp and the
// JavaScript runtimes that yt-dlp needs for YouTube), read from its GET /tools answer.
import { fieldsOf, text } from "./service";

/** "ok", "old" or "missing"; the page shows any other word as given, in the colour of "old". */
export type Verdict = string;

export interface ToolState {
  /** "" where the service gives null. */
  path: string;
  version: string;
  verdict: Verdict;
  advice: string;
}

export interface FfmpegState extends ToolState {
  /** The encoders that the page's formats need and this ffmpeg lacks. */
  missingEncoders: string[];
}

export interface YtdlpState extends ToolState {
  releaseDate: string;
  ageDays: number | null;
}

export interface RuntimeState extends ToolState {
  name: string;
  /** Installed through Harvelo's "Install Deno". */
  installed: boolean;
}

export interface ToolsReport {
  /** False while the service's start-up probes still run: the rest may be incomplete. */
  checked: boolean;
  /** An update of yt-dlp runs. */
  updating: boolean;
  /** An install or update of Deno runs. */
  denoUpdating: boolean;
  /** Each null until its probe has ended. */
  ffmpeg: FfmpegState | null;
  ytdlp: YtdlpState | null;
  runtimes: RuntimeState[];
  /** With the runtime that yt-dlp will use, when there is one. */
  javascript: {
    verdict: Verdict;
    advice: string;
    uses: { name: string; path: string } | null;
  } | null;
}

function toolStateOf(fields: Record<string, unknown>): ToolState {
  return {
    path: text(fields.path),
    version: text(fields.version),
    verdict: text(fields.verdict),
    advice: text(fields.advice),
  };
}

function partOf(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" ? fieldsOf(value) : null;
}

/** The report in a GET /tools answer; members that are absent or of the wrong kind count as null. */
export function readToolsReport(body: unknown): ToolsReport {
  const fields = fieldsOf(body);
  const ffmpeg = partOf(fields.ffmpeg);
  const ytdlp = partOf(fields.ytdlp);
  const javascript = partOf(fields.javascript);
  const uses = partOf(javascript?.uses);
  const age = ytdlp?.ageDays;
  return {
    checked: fields.checked === true,
    updating: fields.updating === true,
    denoUpdating: fields.denoUpdating === true,
    ffmpeg: ffmpeg && {
      ...toolStateOf(ffmpeg),
      missingEncoders: Object.entries(fieldsOf(ffmpeg.encoders))
        .filter(([, present]) => present !== true)
        .map(([name]) => name),
    },
    ytdlp: ytdlp && {
      ...toolStateOf(ytdlp),
      releaseDate: text(ytdlp.releaseDate),
      ageDays: typeof age === "number" && Number.isFinite(age) ? age : null,
    },
    runtimes: Array.isArray(fields.runtimes)
      ? fields.runtimes.map((runtime) => {
          const entry = fieldsOf(runtime);
          return {
            name: text(entry.name),
            ...toolStateOf(entry),
            installed: entry.installed === true,
          };
        })
      : [],
    javascript: javascript && {
      verdict: text(javascript.verdict),
      advice: text(javascript.advice),
      uses: uses && { name: text(uses.name), path: text(uses.path) },
    },
  };
}

/** Whether a Deno installed through Harvelo was found: its button then updates it. */
export function hasInstalledDeno(report: ToolsReport | null): boolean {
  return report?.runtimes.some((runtime) => runtime.name === "deno" && runtime.installed) ?? false;
}

/** How the page names a runtime: "Deno", "Node", "QuickJS". */
export function runtimeName(name: string): string {
  return { deno: "Deno", node: "Node", qjs: "QuickJS" }[name] ?? name;
}

/**
 * The version to show: ffmpeg describes itself in a whole line ("ffmpeg version 5.1.9-0+deb12u1
 * Copyright ..."), of which the number is the part that matters.
 */
export function shownVersion(tool: string, version: string): string {
  const prefix = `${tool} version `;
  if (!version.startsWith(prefix)) return version;
  return version.slice(prefix.length).split(/\s/, 1)[0] || version;
}

/**
 * The line that the link panel shows when YouTube links are likely to fail, or null: nothing
 * is said while the report is unknown or incomplete, nor about a part not yet probed.
 */
export function linkWarning(report: ToolsReport | null): string | null {
  if (!report?.checked) return null;
  const { ytdlp, javascript } = report;
  const ytdlpBad = ytdlp !== null && ytdlp.verdict !== "ok";
  const runtimeBad = javascript !== null && javascript.verdict !== "ok";
  if (!ytdlpBad && !runtimeBad) return null;

  const ytdlpMissing = ytdlpBad && ytdlp.verdict === "missing";
  let problem: string;
  if (!ytdlpBad) {
    problem = "No usable JavaScript runtime for yt-dlp was found";
  } else {
    problem = ytdlpMissing
      ? "yt-dlp could not be run"
      : ytdlp.ageDays !== null
        ? `yt-dlp is ${ytdlp.ageDays} days old`
        : "yt-dlp is out of date";
    if (runtimeBad) problem += " and has no usable JavaScript runtime";
  }
  const outcome = ytdlpMissing ? "YouTube links will fail" : "YouTube links may fail";
  const action =
    ytdlpBad && !ytdlpMissing && !runtimeBad ? "Open Tools to update it." : "Open Tools.";
  return `${problem}: ${outcome}. ${action}`;
}
