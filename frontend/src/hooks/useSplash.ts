import { useEffect, useState } from "react";

export const SPLASH_MS = 5000;
export const SPLASH_TICK_MS = 50;
/** Time between the fade's start and the splash's removal. */
export const SPLASH_FADE_MS = 400;

/** Percentage shown after `elapsed` milliseconds: rounded, halves upwards, at most 100. */
export function splashPercent(elapsed: number): number {
  return Math.min(100, Math.round((elapsed / SPLASH_MS) * 100));
}

/** The start-up splash: waits for nothing but its own clock. */
export function useSplash() {
  const [percent, setPercent] = useState(0);
  const [shown, setShown] = useState(true);

  useEffect(() => {
    const start = Date.now();
    let removal: ReturnType<typeof setTimeout> | undefined;
    const ticker = setInterval(() => {
      const next = splashPercent(Date.now() - start);
      setPercent(next);
      if (next >= 100) {
        clearInterval(ticker);
        removal = setTimeout(() => setShown(false), SPLASH_FADE_MS);
      }
    }, SPLASH_TICK_MS);
    return () => {
      clearInterval(ticker);
      clearTimeout(removal);
    };
  }, []);

  return { shown, percent };
}
