import { Modal } from "./Modal";

interface Props {
  onAccept(): void;
  onDecline(): void;
}

export function ConsentDialog({ onAccept, onDecline }: Props) {
  return (
    // Focus starts on the dialog itself: neither answer should be one key press away.
    <Modal labelledBy="consent-title" cardClass="dialog consent" focusDialog>
      <h2 id="consent-title" className="dialog-title">
        Terms of Use &amp; <span className="accent">Disclaimer</span>
      </h2>
      <div className="consent-body" tabIndex={0}>
        <p>
          By using Harvelo, you agree to the following terms. If you do not accept these terms,
          please close this page immediately.
        </p>
        <p>
          <strong>Copyright:</strong> Harvelo is not responsible for the copyright of any content
          you process. You must own the rights or have obtained explicit permission from the
          copyright holder before downloading or converting any audio or video.
        </p>
        <p>
          <strong>Educational Use:</strong> This tool is provided for personal, educational, and
          non-commercial purposes only.
        </p>
        <p>
          <strong>Immediate Deletion:</strong> Any downloaded or converted files must be deleted
          from your device immediately after reviewing them. Redistribution or public sharing of
          converted content is strictly prohibited.
        </p>
        <p>
          <strong>No Warranty:</strong> This service is provided "as-is" without any warranties. We
          are not liable for any damages arising from the use of this tool.
        </p>
      </div>
      <div className="consent-actions">
        <button type="button" className="decline" onClick={onDecline}>
          I Do Not Agree
        </button>
        <button type="button" className="accent-button" onClick={onAccept}>
          I Agree — Continue
        </button>
      </div>
    </Modal>
  );
}

/** What a plain browser shows after "I Do Not Agree": the page stays out of reach. */
export function DeclinedNotice({ onBack }: { onBack(): void }) {
  return (
    <Modal labelledBy="declined-text" cardClass="dialog consent declined">
      <p id="declined-text" className="declined-text">
        Harvelo can&apos;t be used without accepting the terms.
      </p>
      <button type="button" className="accent-button" onClick={onBack}>
        Back to the terms
      </button>
    </Modal>
  );
}
