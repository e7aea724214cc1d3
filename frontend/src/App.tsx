import { useState } from "react";
import { DEFAULT_BITRATE, DEFAULT_FORMAT } from "./data";
import { ConsentDialog } from "./components/ConsentDialog";
import { ConverterCard } from "./components/ConverterCard";
import { FeatureCards } from "./components/FeatureCards";
import { Footer, type LegalDocument } from "./components/Footer";
import { Header } from "./components/Header";
import { Intro } from "./components/Intro";
import { PrivacyDialog, TermsDialog } from "./components/LegalDocuments";
import { ProgressDialog } from "./components/ProgressDialog";
import { Splash } from "./components/Splash";
import { useConsent } from "./hooks/useConsent";
import { useConversion, type Mode } from "./hooks/useConversion";
import { useDelivery } from "./hooks/useDelivery";
import { useSplash } from "./hooks/useSplash";
import { useStatus } from "./hooks/useStatus";
import { useTaskFollower } from "./hooks/useTaskFollower";
import { useVideoLink } from "./hooks/useVideoLink";

export function App() {
  const splash = useSplash();
  const consent = useConsent();
  const [legal, setLegal] = useState<LegalDocument | null>(null);

  const { status, showStatus, clearStatus } = useStatus();
  const { progress, followTask, cancelActiveTask } = useTaskFollower(showStatus);
  const { deliverFile } = useDelivery(showStatus);
  const flow = { showStatus, clearStatus, followTask, deliverFile };

  const [mode, setMode] = useState<Mode>("upload");
  const [file, setFile] = useState<File | null>(null);
  const [format, setFormat] = useState(DEFAULT_FORMAT);
  const [bitrate, setBitrate] = useState(DEFAULT_BITRATE);
  const link = useVideoLink(flow);
  const { busy, startConversion } = useConversion({
    ...flow,
    mode,
    file,
    linkText: link.linkText,
    format,
    bitrate,
  });

  // Each change of these empties the status line.
  const clearing =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      clearStatus();
    };

  const covered = splash.shown || consent.shown || legal !== null || progress !== null;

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
            link={link}
            format={format}
            onFormat={clearing(setFormat)}
            bitrate={bitrate}
            onBitrate={clearing(setBitrate)}
            busy={busy}
            onConvert={() => void startConversion()}
            status={status}
          />
          <FeatureCards />
        </main>
        <Footer onOpen={setLegal} />
      </div>
      {consent.shown && <ConsentDialog onAccept={consent.accept} onDecline={consent.decline} />}
      {legal === "terms" && <TermsDialog onClose={() => setLegal(null)} />}
      {legal === "privacy" && <PrivacyDialog onClose={() => setLegal(null)} />}
      {progress && <ProgressDialog view={progress} onCancel={cancelActiveTask} />}
      {splash.shown && <Splash percent={splash.percent} />}
    </>
  );
}
