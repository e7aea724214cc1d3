import type { Mode } from "../hooks/useConversion";
import type { LocalFile } from "../localFile";
import type { Status } from "../hooks/useStatus";
import type { VideoLink } from "../hooks/useVideoLink";
import { ConvertButton } from "./ConvertButton";
import { LinkPanel } from "./LinkPanel";
import { ModeSelector } from "./ModeSelector";
import { OutputOptions } from "./OutputOptions";
import { StatusLine } from "./StatusLine";
import { UploadPanel } from "./UploadPanel";

interface Props {
  mode: Mode;
  onMode(mode: Mode): void;
  file: LocalFile | null;
  onFile(file: LocalFile | null): void;
  /** The window's open dialog could not be had. */
  onFileDialogFailed(): void;
  link: VideoLink;
  onLookUp(): void;
  onDownloadVideo(): void;
  /** Opens the checklist of the playlist a video link belongs to. */
  onWholePlaylist(link: string): void;
  /** Several files chosen at once. */
  onFiles(files: LocalFile[]): void;
  toolsWarning: string | null;
  onOpenTools(): void;
  /** Opens the Settings dialog, from a failure that a browser's sign-in may mend. */
  onOpenSettings(): void;
  format: string;
  onFormat(format: string): void;
  bitrate: string;
  onBitrate(bitrate: string): void;
  /** The hint when the MP3 bit rate is above the source's, or null. */
  sourceHint: string | null;
  evenLoudness: boolean;
  onEvenLoudness(evenLoudness: boolean): void;
  busy: boolean;
  onConvert(): void;
  status: Status;
}

export function ConverterCard(props: Props) {
  const { mode, busy } = props;
  return (
    <section className="card" aria-label="Converter">
      <ModeSelector mode={mode} disabled={busy} onSelect={props.onMode} />
      {/* The hidden panel keeps its state: both stay mounted. */}
      <div hidden={mode !== "upload"}>
        <UploadPanel
          file={props.file}
          disabled={busy}
          onChoose={props.onFile}
          onChooseMany={props.onFiles}
          onDialogFailed={props.onFileDialogFailed}
        />
      </div>
      <div hidden={mode !== "youtube"}>
        <LinkPanel
          link={props.link}
          toolsWarning={props.toolsWarning}
          onOpenTools={props.onOpenTools}
          onLookUp={props.onLookUp}
          onDownloadVideo={props.onDownloadVideo}
          onWholePlaylist={props.onWholePlaylist}
        />
      </div>
      <OutputOptions
        format={props.format}
        bitrate={props.bitrate}
        disabled={busy}
        onFormat={props.onFormat}
        onBitrate={props.onBitrate}
        sourceHint={props.sourceHint}
        evenLoudness={props.evenLoudness}
        onEvenLoudness={props.onEvenLoudness}
      />
      <ConvertButton format={props.format} busy={busy} onConvert={props.onConvert} />
      <StatusLine status={props.status} onSignIn={props.onOpenSettings} />
      <p className="fine-print">
        Development version. Files are processed by your local conversion service. Do not upload
        sensitive or confidential material.
      </p>
    </section>
  );
}
