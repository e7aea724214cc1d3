// Delivery of a finished file: the native save dialog inside the program's window, a plain
// browser download elsewhere.
import {
  getDownload,
  isServiceLost,
  LOCAL_SERVICE_LOST,
  postSave,
  refusalMessage,
  ServiceUnreachable,
  type ShowStatus,
} from "./service";
import { insideWindow } from "./shell";

/** The extension offered in the save dialog's filter: after the last dot, or "bin". */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "bin" : name.slice(dot + 1);
}

/** Where the page keeps the folder of the last file saved through the save dialog. */
export const SAVE_FOLDER_KEY = "harvelo-save-folder";

/** The folder of an absolute path, or null for a path without one. */
export function folderOf(path: string): string | null {
  const slash = path.lastIndexOf("/");
  if (slash < 0) return null;
  return slash === 0 ? "/" : path.slice(0, slash);
}

function storedSaveFolder(): string | null {
  try {
    return window.localStorage.getItem(SAVE_FOLDER_KEY) || null;
  } catch {
    return null;
  }
}

function rememberSaveFolder(savedPath: string): void {
  const folder = folderOf(savedPath);
  if (folder === null) return;
  try {
    window.localStorage.setItem(SAVE_FOLDER_KEY, folder);
  } catch {
    // Storage refused: the next dialog opens where the window's shell chooses.
  }
}

/**
 * The save dialog's proposal: the name in the folder of the last save when the page knows one,
 * else the bare name (the window's shell then chooses the folder for its kind of file).
 */
export function saveDialogArgs(suggestedName: string) {
  const folder = storedSaveFolder();
  const defaultPath =
    folder === null ? suggestedName : `${folder.replace(/\/+$/, "")}/${suggestedName}`;
  return {
    options: {
      defaultPath,
      filters: [{ name: "File", extensions: [extensionOf(suggestedName)] }],
    },
  };
}

async function saveThroughDialog(
  downloadId: string,
  suggestedName: string,
  showStatus: ShowStatus,
): Promise<string | null> {
  try {
    const bridge = window.__HARVELO_BRIDGE__;
    if (!bridge) throw new Error("The window's script bridge is missing.");
    // A save the service could not make (a full disk, a folder the user cannot write to) keeps
    // the file: the dialog opens again, below the reason, until a save succeeds or is cancelled.
    for (;;) {
      const chosen = await bridge.invoke("plugin:dialog|save", saveDialogArgs(suggestedName));
      if (typeof chosen !== "string") {
        showStatus("Save cancelled.", "info");
        return null;
      }
      const res = await postSave(downloadId, chosen);
      if (res.ok) {
        rememberSaveFolder(chosen);
        return chosen;
      }
      if (res.status !== 500) {
        showStatus("Failed to save the file.", "error");
        return null;
      }
      const reason = await refusalMessage(res, "Failed to save the file.", "text");
      showStatus(`${reason} Choose another place.`, "error");
    }
  } catch (error) {
    // Only the save request can find the service gone; the bridge's failures mean no dialog.
    const lost = error instanceof ServiceUnreachable;
    showStatus(lost ? LOCAL_SERVICE_LOST : "Could not open the save dialog.", "error");
    return null;
  }
}

async function downloadInBrowser(
  downloadId: string,
  suggestedName: string,
  showStatus: ShowStatus,
): Promise<string | null> {
  try {
    const res = await getDownload(downloadId);
    if (!res.ok) {
      showStatus("Failed to download the file.", "error");
      return null;
    }
    const address = URL.createObjectURL(await res.blob());
    const link = document.createElement("a");
    link.href = address;
    link.download = suggestedName;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    URL.revokeObjectURL(address);
    return suggestedName;
  } catch (error) {
    showStatus(isServiceLost(error) ? LOCAL_SERVICE_LOST : "Could not download the file.", "error");
    return null;
  }
}

/**
 * Puts a finished file where the user wants it. Gives the location (the chosen path, or the
 * file name of a browser download) or null; every failure has been reported through
 * `showStatus` by then.
 */
export function deliverFile(
  downloadId: string,
  suggestedName: string,
  showStatus: ShowStatus,
): Promise<string | null> {
  return insideWindow()
    ? saveThroughDialog(downloadId, suggestedName, showStatus)
    : downloadInBrowser(downloadId, suggestedName, showStatus);
}
