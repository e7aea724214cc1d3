import { useState } from "react";
import type { FormatRow, VideoInfo } from "../data";
import {
  detailOr,
  fieldsOf,
  getFormats,
  getVideoInfo,
  isServiceLost,
  LOCAL_SERVICE_LOST,
  postVideoDownload,
  text,
} from "../service";
import type { FlowContext } from "./flowTypes";
import { useFlag } from "./useFlag";

/**
 * The text for a lookup or resolution request that failed as a whole. A service that cannot
 * be reached gets the page's one text for that; an unreadable answer keeps the web view's
 * description.
 */
function failureText(error: unknown): string {
  if (error instanceof Error && !isServiceLost(error) && error.message) return error.message;
  return LOCAL_SERVICE_LOST;
}

function videoInfoOf(body: unknown): VideoInfo {
  const fields = fieldsOf(body);
  return {
    title: text(fields.title),
    channelTitle: text(fields.channelTitle),
    videoId: text(fields.videoId),
    thumbnail: text(fields.thumbnail),
  };
}

function formatRowsOf(body: unknown): FormatRow[] {
  const rows = fieldsOf(body).formats;
  if (!Array.isArray(rows)) return [];
  return rows.map((row) => {
    const fields = fieldsOf(row);
    const size = Number(fields.filesize);
    return {
      format_id: text(fields.format_id),
      resolution: text(fields.resolution),
      filesize: Number.isFinite(size) ? size : 0,
    };
  });
}

/** The link panel's state and its three actions: lookup, resolution list, video download. */
export function useVideoLink({ showStatus, clearStatus, runTask }: FlowContext) {
  const [linkText, setLinkText] = useState("");
  const [info, setInfo] = useState<VideoInfo | null>(null);
  const [lookingUp, setLookingUp] = useState(false);
  const [formats, setFormats] = useState<FormatRow[]>([]);
  const [formatId, setFormatId] = useState("best");
  const [loadingFormats, setLoadingFormats] = useState(false);
  const [downloading, downloadingRef, setDownloading] = useFlag();

  async function lookUpVideo() {
    const url = linkText.trim();
    if (!url || lookingUp) return;
    setLookingUp(true);
    setInfo(null);
    clearStatus();
    try {
      const res = await getVideoInfo(url);
      const body: unknown = await res.json();
      if (!res.ok) {
        const fallback = "Could not retrieve YouTube video information.";
        showStatus(detailOr(body, fallback, "text"), "error");
      } else {
        setInfo(videoInfoOf(body));
        showStatus("Video information loaded successfully.", "success");
      }
    } catch (error) {
      showStatus(failureText(error), "error");
    } finally {
      setLookingUp(false);
    }
  }

  async function loadResolutions() {
    const url = linkText.trim();
    if (!url) {
      showStatus("Please enter a YouTube URL first.", "error");
      return;
    }
    setLoadingFormats(true);
    setFormats([]);
    try {
      const res = await getFormats(url);
      const body: unknown = await res.json();
      if (!res.ok) {
        showStatus(detailOr(body, "Could not fetch formats.", "present"), "error");
        return;
      }
      const rows = formatRowsOf(body);
      setFormats(rows);
      if (rows.length > 0) setFormatId(rows[0].format_id);
    } catch (error) {
      showStatus(failureText(error), "error");
    } finally {
      setLoadingFormats(false);
    }
  }

  async function downloadVideo() {
    if (downloadingRef.current) return;
    setDownloading(true);
    showStatus("Preparing video download...", "info");
    const url = linkText.trim();
    try {
      await runTask({
        start: () => postVideoDownload(url, formatId),
        refusal: { fallback: "Download failed.", rule: "present" },
        phase: "download",
        cancelled: "Download cancelled.",
        delivery: { name: "youtube-video.mp4", saved: "Video saved to: " },
      });
    } finally {
      setDownloading(false);
    }
  }

  return {
    linkText,
    setLinkText,
    info,
    lookingUp,
    formats,
    formatId,
    setFormatId,
    loadingFormats,
    downloading,
    lookUpVideo,
    loadResolutions,
    downloadVideo,
  };
}

export type VideoLink = ReturnType<typeof useVideoLink>;
