import { Fragment, type RefObject } from "react";
import { COPYRIGHT } from "../data";

export type FooterDialog = "terms" | "privacy" | "settings" | "history" | "tools";

const LINKS: [FooterDialog, string][] = [
  ["terms", "Terms of Use"],
  ["privacy", "Privacy Policy"],
  ["settings", "Settings"],
  ["history", "History"],
  ["tools", "Tools"],
];

interface Props {
  onOpen(dialog: FooterDialog): void;
  /** The "Tools" link, where focus returns after an update of yt-dlp. */
  toolsLink: RefObject<HTMLButtonElement | null>;
}

export function Footer({ onOpen, toolsLink }: Props) {
  return (
    <footer className="footer">
      <div className="footer-links">
        {LINKS.map(([dialog, name], index) => (
          <Fragment key={dialog}>
            {index > 0 && (
              <span className="footer-separator" aria-hidden="true">
                |
              </span>
            )}
            <button
              ref={dialog === "tools" ? toolsLink : undefined}
              type="button"
              className="footer-link"
              onClick={() => onOpen(dialog)}
            >
              {name}
            </button>
          </Fragment>
        ))}
      </div>
      <p className="copyright">{COPYRIGHT}</p>
    </footer>
  );
}
