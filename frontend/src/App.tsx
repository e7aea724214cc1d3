import { useRef, useState } from "react";
import { DEFAULT_BITRATE, DEFAULT_FORMAT } from "./data";
import { ConsentDialog, DeclinedNotice } from "./components/ConsentDialog";
import { ConverterCard } from "./components/ConverterCard";
import { FeatureCards } from "./components/FeatureCards";
import { Footer, type FooterDialog } from "./components/Footer";
import { Header } from "./components/Header";
import { HistoryDialog } from "./components/HistoryDialog";
import { Intro } from "./components/Intro";
import { PrivacyDialog, TermsDialog } from "./components/LegalDocuments";
import { PlaylistDialog } from "./components/PlaylistDialog";
import { ProgressDialog } from "./components/ProgressDialog";
import { QueueList } from "./components/QueueList";
import { Splash } from "./components/Splash";
import { SettingsDialog } from "./components/SettingsDialog";
import { ToolsDialog } from "./components/ToolsDialog";
import { useConsent } from "./hooks/useConsent";
import { useConversion, type Mode } from "./hooks/useConversion";
import { useRefocusAfter } from "./hooks/useDialogFocus";
import { useSplash } from "./hooks/useSplash";
import { useStatus } from "./hooks/useStatus";
import { useTaskFollower } from "./hooks/useTaskFollower";
import { useFileDrops } from "./hooks/useFileDrops";
import { asksWhereToSave, loadSavedFiles, useIntake } from "./hooks/useIntake";
import { useQueue, type ItemChoices } from "./hooks/useQueue";
import { useTools } from "./hooks/useTools";
import { useSourceBitrate } from "./hooks/useSourceBitrate";
import { useVideoLink } from "./hooks/useVideoLink";
import { bitrateHint } from "./sourceBitrate";
import { sizeOf, type LocalFile } from "./localFile";
import { splitLinks } from "./queue";
import { linkWarning } from "./tools";

export function App() {
  const splash = useSplash();
  const consent = useConsent();
  const [dialog, setDialog] = useState<FooterDialog | null>(null);

  const { status, showStatus, clearStatus } = useStatus();
  const { progress, runTask, cancelActiveTask } = useTaskFollower(showStatus);
  const flow = { showStatus, clearStatus, runTask };

  const [mode, setMode] = useState<Mode>("upload");
  const [file, setFile] = useState<LocalFile | null>(null);
  const [format, setFormat] = useState(DEFAULT_FORMAT);
  const [bitrate, setBitrate] = useState(DEFAULT_BITRATE);
  const [evenLoudness, setEvenLoudness] = useState(false);
  const videoLink = useVideoLink(flow);
  const sourceBitrate = useSourceBitrate(mode, file, videoLink.info);
  const { busy, startConversion } = useConversion({
    ...flow,
    mode,
    file,
    linkText: videoLink.linkText,
    format,
    bitrate,
    evenLoudness,
  });

  const queue = useQueue();
  const choices = (): ItemChoices => ({ format, bitrate, evenLoudness, formatId: "best" });
  const intake = useIntake(queue, choices);

  // One file dropped on the window is chosen as the pick area chooses one, in upload mode;
  // several, or one while a conversion runs (the pick area is disabled then), go to the queue.
  useFileDrops((dropped) => {
    if (dropped.length > 1 || busy) {
      intake.addFiles(dropped);
      return;
    }
    setMode("upload");
    setFile(dropped[0]);
    clearStatus();
  });

  // A single item goes through the save dialog when the user asks for it (the default), else
  // into the queue, which saves it into the folder.
  async function convertOne() {
    if (busy) return;
    const link = splitLinks(videoLink.linkText)[0];
    const single = mode === "upload" ? file : link;
    if (!single || (file === single && sizeOf(file) === 0) || (await asksWhereToSave())) {
      void startConversion();
      return;
    }
    clearStatus();
    if (mode === "upload" && file) {
      intake.addFiles([file]);
      setFile(null);
    } else void intake.addLinks([link]);
  }

  function convert() {
    if (mode === "youtube") intake.routeLinks(videoLink.linkText, () => void convertOne());
    else void convertOne();
  }

  async function downloadVideo() {
    const url = videoLink.cardLink;
    if (!url || (await asksWhereToSave())) {
      void videoLink.downloadVideo();
      return;
    }
    const source = { kind: "link" as const, url, video: true };
    queue.add([{ source, title: videoLink.info?.title }], {
      ...choices(),
      formatId: videoLink.formatId,
    });
  }

  const tools = useTools({ showStatus, runTask, closeDialog: () => setDialog(null) });
  // An update closes the Tools dialog before its focus can go back (the progress dialog covers
  // the page by then): once the update has ended, focus goes to the control that opened Tools,
  // or to the footer's link when that control went away (a warning that no longer applies).
  const toolsOpener = useRef<HTMLElement | null>(null);
  const toolsLink = useRef<HTMLButtonElement>(null);
  useRefocusAfter(tools.updating || tools.denoUpdating, toolsOpener, toolsLink);

  function openDialog(which: FooterDialog) {
    if (which === "tools") {
      const active = document.activeElement;
      toolsOpener.current =
        active instanceof HTMLElement && active !== document.body ? active : null;
      tools.check();
    }
    setDialog(which);
  }

  // Each change of these empties the status line.
  const clearing =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      clearStatus();
    };

  const covered =
    splash.shown ||
    consent.shown ||
    dialog !== null ||
    progress !== null ||
    intake.playlistLink !== null;

  return (
    <>
      <div className="page" inert={covered}>
        <Header />
        <main className="main">
          <Intro />
          <ConverterCard
            mode={mode}
            onMode={clearing(setMode)}
            file={file}
            onFile={clearing(setFile)}
            onFileDialogFailed={() => showStatus("Could not open the file dialog.", "error")}
            link={videoLink}
            onLookUp={() =>
              intake.routeLinks(videoLink.linkText, () => void videoLink.lookUpVideo())
            }
            onDownloadVideo={() => void downloadVideo()}
            onWholePlaylist={intake.openPlaylist}
            onFiles={intake.addFiles}
            toolsWarning={linkWarning(tools.report)}
            onOpenTools={() => openDialog("tools")}
            onOpenSettings={() => openDialog("settings")}
            format={format}
            onFormat={clearing(setFormat)}
            bitrate={bitrate}
            onBitrate={clearing(setBitrate)}
            sourceHint={bitrateHint(format, bitrate, sourceBitrate)}
            evenLoudness={evenLoudness}
            onEvenLoudness={clearing(setEvenLoudness)}
            busy={busy}
            onConvert={convert}
            status={status}
          />
          <QueueList
            items={queue.items}
            onCancel={queue.cancel}
            onRetry={queue.retry}
            onRelease={queue.release}
            onRemove={queue.remove}
            onChange={queue.change}
            onCancelAll={queue.cancelAll}
            onClearFinished={queue.clearFinished}
            onShowFailed={showStatus}
          />
          <FeatureCards />
        </main>
        <Footer onOpen={openDialog} toolsLink={toolsLink} />
      </div>
      {consent.shown &&
        (consent.declined ? (
          <DeclinedNotice onBack={consent.reconsider} />
        ) : (
          <ConsentDialog onAccept={consent.accept} onDecline={consent.decline} />
        ))}
      {dialog === "terms" && <TermsDialog onClose={() => setDialog(null)} />}
      {dialog === "privacy" && <PrivacyDialog onClose={() => setDialog(null)} />}
      {dialog === "settings" && <SettingsDialog onClose={() => setDialog(null)} />}
      {dialog === "history" && <HistoryDialog onClose={() => setDialog(null)} />}
      {dialog === "tools" && <ToolsDialog tools={tools} onClose={() => setDialog(null)} />}
      {intake.playlistLink && (
        <PlaylistDialog
          link={intake.playlistLink}
          format={format}
          loadSaved={loadSavedFiles}
          onAdd={intake.addEntries}
          onClose={intake.closePlaylist}
        />
      )}
      {progress && <ProgressDialog view={progress} onCancel={cancelActiveTask} />}
      {splash.shown && <Splash percent={splash.percent} />}
    </>
  );
}
