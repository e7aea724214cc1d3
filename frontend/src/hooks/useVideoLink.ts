import { useCallback, useRef, useState } from "react";
import type { FormatRow, VideoInfo } from "../data";
import { bitrateOf } from "../sourceBitrate";
import { INITIAL_LINK_STATE, isCurrent, linkReducer, showsCard, type LinkEvent } from "../linkCard";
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

/** A video's info as GET /youtube/info answers it. */
export function videoInfoOf(body: unknown): VideoInfo {
  const fields = fieldsOf(body);
  return {
    title: text(fields.title),
    channelTitle: text(fields.channelTitle),
    videoId: text(fields.videoId),
    thumbnail: text(fields.thumbnail),
    audioBitrate: bitrateOf(fields.audioBitrate),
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
  const [state, setState] = useState(INITIAL_LINK_STATE);
  // The state as it is now, for the actions to read after each answer they wait for.
  const current = useRef(state);
  const send = useCallback((event: LinkEvent) => {
    current.current = linkReducer(current.current, event);
    setState(current.current);
  }, []);
  const [downloading, downloadingRef, setDownloading] = useFlag();

  async function lookUpVideo() {
    const url = current.current.text.trim();
    if (!url || current.current.lookingUp) return;
    send({ type: "lookupStarted" });
    const lookup = current.current.lookup;
    clearStatus();
    try {
      const res = await getVideoInfo(url);
      const body: unknown = await res.json();
      // The link was edited, or looked up again, meanwhile: this answer is for nobody.
      if (!isCurrent(current.current, lookup)) return;
      if (!res.ok) {
        const fallback = "Could not retrieve video information.";
        showStatus(detailOr(body, fallback, "text"), "error");
      } else {
        send({ type: "lookupFound", lookup, link: url, info: videoInfoOf(body) });
        showStatus("Video information loaded successfully.", "success");
      }
    } catch (error) {
      if (isCurrent(current.current, lookup)) showStatus(failureText(error), "error");
    } finally {
      send({ type: "lookupEnded", lookup });
    }
  }

  /** Lists the resolutions of the card's own link. */
  async function loadResolutions() {
    const card = current.current.card;
    if (!card || card.loadingFormats) return;
    const { lookup, link } = card;
    send({ type: "formatsStarted", lookup });
    try {
      const res = await getFormats(link);
      const body: unknown = await res.json();
      if (!showsCard(current.current, lookup)) return;
      if (!res.ok) {
        showStatus(detailOr(body, "Could not fetch formats.", "present"), "error");
        return;
      }
      send({ type: "formatsLoaded", lookup, formats: formatRowsOf(body) });
    } catch (error) {
      if (showsCard(current.current, lookup)) showStatus(failureText(error), "error");
    } finally {
      send({ type: "formatsEnded", lookup });
    }
  }

  /** Downloads the card's own link at the resolution chosen on it. */
  async function downloadVideo() {
    const card = current.current.card;
    if (downloadingRef.current || !card) return;
    const { link, formatId } = card;
    setDownloading(true);
    showStatus("Preparing video download...", "info");
    try {
      await runTask({
        start: () => postVideoDownload(link, formatId),
        refusal: { fallback: "Download failed.", rule: "present" },
        phase: "download",
        cancelled: "Download cancelled.",
        delivery: { name: "youtube-video.mp4", saved: "Video saved to: " },
      });
    } finally {
      setDownloading(false);
    }
  }

  const card = state.card;
  return {
    linkText: state.text,
    setLinkText: (text: string) => send({ type: "edited", text }),
    info: card?.info ?? null,
    /** The link the card shows, as it was looked up. */
    cardLink: card?.link ?? null,
    lookingUp: state.lookingUp,
    formats: card?.formats ?? [],
    formatId: card?.formatId ?? "best",
    setFormatId: (formatId: string) => send({ type: "formatChosen", formatId }),
    loadingFormats: card?.loadingFormats ?? false,
    downloading,
    lookUpVideo,
    loadResolutions,
    downloadVideo,
  };
}

export type VideoLink = ReturnType<typeof useVideoLink>;
