import { useCallback, useEffect, useState } from "react";

export const CONSENT_KEY = "harvelo-consent";
/** Where "I Do Not Agree" takes the web view. */
export const DECLINE_ADDRESS = "https://www.google.com/";

function storedConsent(): string | null {
  try {
    return window.localStorage.getItem(CONSENT_KEY);
  } catch {
    return null;
  }
}

/**
 * The consent dialog. Storage is read after the first render, so that the markup written at
 * build time (no dialog) is what the script takes over; the splash hides the difference.
 */
export function useConsent() {
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (!storedConsent()) setShown(true);
  }, []);

  const accept = useCallback(() => {
    try {
      window.localStorage.setItem(CONSENT_KEY, "accepted");
    } catch {
      // Storage refused: the dialog closes all the same and asks again at the next start.
    }
    setShown(false);
  }, []);

  const decline = useCallback(() => {
    window.location.assign(DECLINE_ADDRESS);
  }, []);

  return { shown, accept, decline };
}
