import { sizeOf, type LocalFile } from "../localFile";
import { postConvert, postLinkConvert } from "../service";
import type { FlowContext } from "./flowTypes";
import { useFlag } from "./useFlag";

export type Mode = "upload" | "youtube";

interface ConversionInput extends FlowContext {
  mode: Mode;
  file: LocalFile | null;
  linkText: string;
  format: string;
  bitrate: string;
  evenLoudness: boolean;
}

/** The convert button: a local file in upload mode, the audio of a link in link mode. */
export function useConversion(input: ConversionInput) {
  const [busy, busyRef, setBusy] = useFlag();
  const { showStatus, clearStatus, runTask, format, bitrate, evenLoudness } = input;

  function convertFile(file: LocalFile) {
    showStatus("Converting your file. Please wait...", "info");
    return runTask({
      start: () => postConvert(file, format, bitrate, evenLoudness),
      refusal: { fallback: "Conversion failed. Please try another file.", rule: "text" },
      phase: "convert",
      cancelled: "Conversion cancelled.",
      delivery: { name: `converted.${format}`, saved: "File saved to: " },
    });
  }

  function convertLink(url: string) {
    showStatus("Converting your audio. This may take a minute...", "info");
    return runTask({
      start: () => postLinkConvert(url, format, bitrate, evenLoudness),
      refusal: {
        fallback: "Video link conversion failed. Please try another video.",
        rule: "text",
      },
      phase: "download",
      cancelled: "Download cancelled.",
      delivery: { name: `youtube-audio.${format}`, saved: "Audio saved to: " },
    });
  }

  async function startConversion() {
    if (busyRef.current) return;
    clearStatus();
    let run: () => Promise<unknown>;
    if (input.mode === "youtube") {
      const url = input.linkText.trim();
      if (!url) {
        showStatus("Please enter a video link first.", "error");
        return;
      }
      run = () => convertLink(url);
    } else {
      const file = input.file;
      if (!file) {
        showStatus("Please choose an audio or video file first.", "error");
        return;
      }
      if (sizeOf(file) === 0) {
        showStatus("The selected file is empty.", "error");
        return;
      }
      run = () => convertFile(file);
    }
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  }

  return { busy, startConversion };
}
