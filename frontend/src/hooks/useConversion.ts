import {
  LOCAL_SERVICE_LOST,
  postConvert,
  postLinkConvert,
  readTaskId,
  refusalMessage,
} from "../service";
import type { FlowContext } from "./flowTypes";
import { useFlag } from "./useFlag";

export type Mode = "upload" | "youtube";

interface ConversionInput extends FlowContext {
  mode: Mode;
  file: File | null;
  linkText: string;
  format: string;
  bitrate: string;
}

/** The convert button: a local file in upload mode, the audio of a link in link mode. */
export function useConversion(input: ConversionInput) {
  const [busy, busyRef, setBusy] = useFlag();
  const { showStatus, clearStatus, followTask, deliverFile, format, bitrate } = input;

  // From an accepted start to a delivered file; `saved` is the success message's lead.
  async function follow(res: Response, phase: "convert" | "download", name: string, saved: string) {
    const taskId = await readTaskId(res);
    if (!taskId) {
      showStatus("Unexpected server response.", "error");
      return;
    }
    const downloadId = await followTask(taskId, phase);
    if (!downloadId) return;
    const location = await deliverFile(downloadId, name);
    if (location) showStatus(`${saved}${location}`, "success");
  }

  async function convertFile(file: File) {
    showStatus("Converting your file. Please wait...", "info");
    const res = await postConvert(file, format, bitrate);
    if (!res.ok) {
      const fallback = "Conversion failed. Please try another file.";
      showStatus(await refusalMessage(res, fallback, "text"), "error");
      return;
    }
    await follow(res, "convert", `converted.${format}`, "File saved to: ");
  }

  async function convertLink(url: string) {
    showStatus("Converting your audio. This may take a minute...", "info");
    const res = await postLinkConvert(url, format, bitrate);
    if (!res.ok) {
      const fallback = "YouTube conversion failed. Please try another video.";
      showStatus(await refusalMessage(res, fallback, "text"), "error");
      return;
    }
    await follow(res, "download", `youtube-audio.${format}`, "Audio saved to: ");
  }

  async function startConversion() {
    if (busyRef.current) return;
    clearStatus();
    let run: () => Promise<void>;
    if (input.mode === "youtube") {
      const url = input.linkText.trim();
      if (!url) {
        showStatus("Please enter a YouTube video URL first.", "error");
        return;
      }
      run = () => convertLink(url);
    } else {
      const file = input.file;
      if (!file) {
        showStatus("Please choose an audio or video file first.", "error");
        return;
      }
      if (file.size === 0) {
        showStatus("The selected file is empty.", "error");
        return;
      }
      run = () => convertFile(file);
    }
    setBusy(true);
    try {
      await run();
    } catch {
      showStatus(LOCAL_SERVICE_LOST, "error");
    } finally {
      setBusy(false);
    }
  }

  return { busy, startConversion };
}
