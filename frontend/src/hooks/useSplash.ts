import { useEffect, useState } from "react";

export const SPLASH_MS = 5000;
export const SPLASH_TICK_MS = 50;
/** Time between the fade's start and the splash's removal. */
export const SPLASH_FADE_MS = 400;

/** Percentage shown after `elapsed` milliseconds: rounded, halves upwards, at most 100. */
export function splashPercent(elapsed: number): number {
  return Math.min(100, Math.round((elapsed / SPLASH_MS) * 100));
}

/**
 * The start-up splash: waits for nothing but its own clock. The clock starts with the first
 * frame painted once the page's script runs, so that the first frame seen shows 0 % however
 * late it comes, and the whole run of 5 s plus the fade is seen.
 */
export function useSplash() {
  const [percent, setPercent] = useState(0);
  const [shown, setShown] = useState(true);

  useEffect(() => {
    let ticker: ReturnType<typeof setInterval> | undefined;
    let removal: ReturnType<typeof setTimeout> | undefined;
    const firstFrame = requestAnimationFrame((start) => {
      ticker = setInterval(() => {
        const next = splashPercent(performance.now() - start);
        setPercent(next);
        if (next >= 100) {
          clearInterval(ticker);
          removal = setTimeout(() => setShown(false), SPLASH_FADE_MS);
        }
      }, SPLASH_TICK_MS);
    });
    return () => {
      cancelAnimationFrame(firstFrame);
      clearInterval(ticker);
      clearTimeout(removal);
    };
  }, []);

  return { shown, percent };
}
