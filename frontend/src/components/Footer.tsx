import { COPYRIGHT } from "../data";

export type LegalDocument = "terms" | "privacy";

export function Footer({ onOpen }: { onOpen(document: LegalDocument): void }) {
  return (
    <footer className="footer">
      <div className="footer-links">
        <button type="button" className="footer-link" onClick={() => onOpen("terms")}>
          Terms of Use
        </button>
        <span className="footer-separator" aria-hidden="true">
          |
        </span>
        <button type="button" className="footer-link" onClick={() => onOpen("privacy")}>
          Privacy Policy
        </button>
      </div>
      <p className="copyright">{COPYRIGHT}</p>
    </footer>
  );
}
