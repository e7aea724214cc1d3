import { useRef, useState } from "react";
import { resolutionText } from "../data";
import { useRefocusAfter } from "../hooks/useDialogFocus";
import type { VideoLink } from "../hooks/useVideoLink";
import { listKind, splitLinks } from "../queue";

interface Props {
  link: VideoLink;
  /** Why YouTube links may fail with the service's tools as they are, or null. */
  toolsWarning: string | null;
  onOpenTools(): void;
  /** The lookup button: a video's card, or several links, a playlist, to the queue. */
  onLookUp(): void;
  onDownloadVideo(): void;
  onWholePlaylist(link: string): void;
}

/** What the lookup button says for the text in the link field. */
function lookUpText(link: VideoLink): string {
  if (link.lookingUp) return "Looking up video...";
  const count = splitLinks(link.linkText).length;
  return count > 1 ? `Add ${count} links to the queue` : "Look Up Video Info";
}

export function LinkPanel(props: Props) {
  const { link, toolsWarning, onOpenTools, onLookUp, onDownloadVideo } = props;
  const [thumbnailFailed, setThumbnailFailed] = useState<string | null>(null);
  const downloadButton = useRef<HTMLButtonElement>(null);
  useRefocusAfter(link.downloading, downloadButton);
  const info = link.info;
  const blank = link.linkText.trim() === "";
  const links = splitLinks(link.linkText);
  // A video inside a playlist: the lookup and the convert button take the video; the playlist
  // is offered beside them.
  const inList = links.length === 1 && listKind(links[0]) === "videoInList" ? links[0] : null;

  return (
    <div className="link-panel">
      {/* Which texts are links is the service's decision (it answers with what is wrong), so
          the field is plain text and the browser checks nothing. */}
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          onLookUp();
        }}
      >
        <label className="label" htmlFor="video-url">
          YouTube video URL
        </label>
        <input
          id="video-url"
          className="input"
          type="text"
          inputMode="url"
          spellCheck={false}
          placeholder="https://... (a video link)"
          value={link.linkText}
          onChange={(event) => link.setLinkText(event.target.value)}
          // A one-line field would lose the line breaks between pasted links: several links
          // pasted at once are kept apart by spaces instead.
          onPaste={(event) => {
            const pasted = splitLinks(event.clipboardData.getData("text"));
            if (pasted.length < 2) return;
            event.preventDefault();
            link.setLinkText(pasted.join(" "));
          }}
          aria-describedby={toolsWarning ? "tools-warning" : undefined}
        />
        {toolsWarning && (
          <button id="tools-warning" type="button" className="tools-warning" onClick={onOpenTools}>
            <span aria-hidden="true">⚠ </span>
            {toolsWarning}
          </button>
        )}
        {inList && (
          <p className="in-playlist">
            This video is part of a playlist.{" "}
            <button
              type="button"
              className="link-button"
              onClick={() => props.onWholePlaylist(inList)}
            >
              Choose from the whole playlist
            </button>
          </p>
        )}
        <button type="submit" className="accent-button lookup" disabled={link.lookingUp || blank}>
          {lookUpText(link)}
        </button>
      </form>

      {info && (
        <div className="video">
          <div className="video-info">
            {info.thumbnail && thumbnailFailed !== info.thumbnail ? (
              <img
                className="thumbnail"
                src={info.thumbnail}
                alt="Video thumbnail"
                onError={() => setThumbnailFailed(info.thumbnail)}
              />
            ) : (
              // No picture to show: a plain box of the thumbnail's size keeps the card's shape.
              <div
                className="thumbnail thumbnail-placeholder"
                data-testid="thumbnail-placeholder"
                aria-hidden="true"
              >
                ▶
              </div>
            )}
            <div className="video-text">
              <p className="video-title">{info.title}</p>
              <p className="video-channel">Channel: {info.channelTitle}</p>
              <p className="video-id">Video ID: {info.videoId}</p>
            </div>
          </div>
          <div className="video-actions">
            <button
              type="button"
              className="mp4-button"
              disabled={link.loadingFormats}
              onClick={() => void link.loadResolutions()}
            >
              {link.loadingFormats ? "Loading resolutions..." : "📺 Download as MP4"}
            </button>
          </div>
        </div>
      )}

      {link.formats.length > 0 && (
        <div className="resolutions">
          <select
            className="select"
            aria-label="Video resolution"
            value={link.formatId}
            onChange={(event) => link.setFormatId(event.target.value)}
          >
            {link.formats.map((row, index) => (
              <option key={`${row.format_id}-${index}`} value={row.format_id}>
                {resolutionText(row)}
              </option>
            ))}
          </select>
          <button
            ref={downloadButton}
            type="button"
            className="video-download"
            disabled={link.downloading}
            onClick={onDownloadVideo}
          >
            {link.downloading ? "Downloading..." : "Download MP4 ↓"}
          </button>
        </div>
      )}

      <p className="note">Only convert videos you own or have the right to download.</p>
    </div>
  );
}
