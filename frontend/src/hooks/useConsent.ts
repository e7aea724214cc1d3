import { useCallback, useEffect, useState } from "react";
import { insideWindow } from "../shell";

export const CONSENT_KEY = "harvelo-consent";
/** The bridge command that closes the window and ends the program. */
export const EXIT_COMMAND = "plugin:process|exit";

function storedConsent(): string | null {
  try {
    return window.localStorage.getItem(CONSENT_KEY);
  } catch {
    return null;
  }
}

/**
 * The consent dialog: hidden, asking, or, after "I Do Not Agree" in a plain browser (or in a
 * window that would not close), the notice that the program cannot be used without the terms.
 * Storage is read after the first render, so that the markup written at build time (no dialog)
 * is what the script takes over; the splash hides the difference.
 */
export function useConsent() {
  const [state, setState] = useState<"hidden" | "asking" | "declined">("hidden");

  useEffect(() => {
    if (!storedConsent()) setState("asking");
  }, []);

  const accept = useCallback(() => {
    try {
      window.localStorage.setItem(CONSENT_KEY, "accepted");
    } catch {
      // Storage refused: the dialog closes all the same and asks again at the next start.
    }
    setState("hidden");
  }, []);

  // Nothing is stored either way, so the terms are asked for again at the next start.
  const decline = useCallback(() => {
    const bridge = insideWindow() ? window.__HARVELO_BRIDGE__ : undefined;
    if (!bridge) {
      setState("declined");
      return;
    }
    bridge.invoke(EXIT_COMMAND).catch(() => setState("declined"));
  }, []);

  const reconsider = useCallback(() => setState("asking"), []);

  return { shown: state !== "hidden", declined: state === "declined", accept, decline, reconsider };
}
