// What the window shell gives the page before its scripts run: a marker and a script bridge,
// and the calls the page makes through that bridge.
import { fileFromShell, type LocalFile } from "./localFile";

export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    /** Set to true by the window shell before the page's scripts run. */
    __HARVELO_DESKTOP__?: boolean;
    /** The window shell's script bridge, present beside the marker. */
    __HARVELO_BRIDGE__?: ShellBridge;
  }
}

export function insideWindow(): boolean {
  return window.__HARVELO_DESKTOP__ === true;
}

/** A file on the user's disk as the window shell names it: {path, name, size}. */
export type LocalPath = Extract<LocalFile, { kind: "path" }>;

/** A filter of the open dialog: its name and its extensions without the dot ("*": any file). */
export interface FileFilter {
  name: string;
  extensions: string[];
}

function bridge(): ShellBridge {
  const shell = window.__HARVELO_BRIDGE__;
  if (!insideWindow() || !shell) throw new Error("The window's script bridge is missing.");
  return shell;
}

function pathFromShell(value: unknown): LocalPath | null {
  const file = fileFromShell(value);
  return file?.kind === "path" ? file : null;
}

/**
 * Asks the window's native open dialog for several files: the chosen files in the dialog's
 * order, or null when the dialog was cancelled. Rejects when there is no dialog to be had.
 */
export async function openFiles(filters: readonly FileFilter[]): Promise<LocalPath[] | null> {
  const answer = await bridge().invoke("plugin:dialog|open", {
    options: { multiple: true, filters },
  });
  if (answer === null) return null;
  const files = Array.isArray(answer) ? answer.map(pathFromShell) : [];
  if (files.length === 0 || files.some((file) => file === null)) {
    throw new Error("The open dialog gave no usable files.");
  }
  return files as LocalPath[];
}

/**
 * Asks the window's native folder chooser for a folder, starting in `defaultPath` when it names
 * one: the chosen folder's absolute path, or null when the dialog was cancelled.
 */
export async function chooseFolder(defaultPath?: string): Promise<string | null> {
  const options = defaultPath ? { directory: true, defaultPath } : { directory: true };
  const answer = await bridge().invoke("plugin:dialog|open", { options });
  if (answer === null) return null;
  if (typeof answer !== "string" || !answer.startsWith("/")) {
    throw new Error("The folder chooser gave no usable folder.");
  }
  return answer;
}

/** Shows the file at the absolute `path` in the desktop's file manager. */
export async function showInFolder(path: string): Promise<void> {
  await bridge().invoke("plugin:shell|show-in-folder", { path });
}

/**
 * Tells the user, by a desktop notification, how a batch ended when the window is not the
 * active one: whether a notification was sent.
 */
export async function notifyBatchFinished(saved: number, failed: number): Promise<boolean> {
  return (await bridge().invoke("plugin:notification|batch-finished", { saved, failed })) === true;
}
