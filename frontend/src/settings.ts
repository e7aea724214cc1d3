// The user's settings as the service keeps them, and the choices the Settings dialog offers.

export interface Settings {
  cookiesFromBrowser: string | null;
  cookiesFile: string | null;
  proxy: string | null;
  rateLimit: number | null;
  ytdlpChannel: "stable" | "nightly";
  /** How many links download at once, 1 to 8. */
  parallelDownloads: number;
  /** Where the queue saves files; null for the Music folder (Videos for video). */
  saveFolder: string | null;
  /** Whether a file started alone goes through the save dialog. */
  askWhereToSave: boolean;
}

export interface BrowserProfile {
  name: string;
  choice: string;
}

export interface Browser {
  browser: string;
  label: string;
  profiles: BrowserProfile[];
}

/** The first sentence of every failure that a browser's sign-in may mend. */
export const SIGN_IN_NEEDED = "YouTube asks for a signed-in user.";

export function needsSignIn(message: string): boolean {
  return message.startsWith(SIGN_IN_NEEDED);
}

export const DEFAULT_SETTINGS: Settings = {
  cookiesFromBrowser: null,
  cookiesFile: null,
  proxy: null,
  rateLimit: null,
  ytdlpChannel: "stable",
  parallelDownloads: 3,
  saveFolder: null,
  askWhereToSave: true,
};

export const MIN_PARALLEL_DOWNLOADS = 1;
export const MAX_PARALLEL_DOWNLOADS = 8;

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function parallelOf(value: unknown): number {
  const valid =
    typeof value === "number" &&
    Number.isInteger(value) &&
    value >= MIN_PARALLEL_DOWNLOADS &&
    value <= MAX_PARALLEL_DOWNLOADS;
  return valid ? value : DEFAULT_SETTINGS.parallelDownloads;
}

/** The service's answer, each member checked; anything odd reads as its default. */
export function parseSettings(body: unknown): Settings {
  const fields = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  const rate = fields.rateLimit;
  return {
    cookiesFromBrowser: textOrNull(fields.cookiesFromBrowser),
    cookiesFile: textOrNull(fields.cookiesFile),
    proxy: textOrNull(fields.proxy),
    rateLimit: typeof rate === "number" && Number.isInteger(rate) && rate > 0 ? rate : null,
    ytdlpChannel: fields.ytdlpChannel === "nightly" ? "nightly" : "stable",
    parallelDownloads: parallelOf(fields.parallelDownloads),
    saveFolder: textOrNull(fields.saveFolder),
    askWhereToSave: fields.askWhereToSave !== false,
  };
}

export function parseBrowsers(body: unknown): Browser[] {
  const list = (body as { browsers?: unknown } | null)?.browsers;
  if (!Array.isArray(list)) return [];
  return list.flatMap((item): Browser[] => {
    const { browser, label, profiles } = (item ?? {}) as Record<string, unknown>;
    if (typeof browser !== "string" || typeof label !== "string" || !Array.isArray(profiles)) {
      return [];
    }
    const kept = profiles.filter(
      (p): p is BrowserProfile => typeof p?.name === "string" && typeof p?.choice === "string",
    );
    return [{ browser, label, profiles: kept }];
  });
}

/** One entry of "Use sign-in from": its value in the list and its words. */
export interface SignInChoice {
  value: string;
  label: string;
}

export const NO_SIGN_IN = "none";
export const COOKIES_FILE = "file";

/**
 * None, then each browser found (its most recently used profile, as yt-dlp picks it, and each
 * profile by name when it has several), then a cookies file. A browser chosen earlier that is no
 * longer found stays in the list, so that the dialog never shows a choice it does not hold.
 */
export function signInChoices(browsers: Browser[], settings: Settings): SignInChoice[] {
  const choices: SignInChoice[] = [{ value: NO_SIGN_IN, label: "Nobody (not signed in)" }];
  for (const { browser, label, profiles } of browsers) {
    choices.push({ value: browser, label });
    if (profiles.length > 1) {
      for (const profile of profiles) {
        choices.push({ value: profile.choice, label: `${label}: ${profile.name}` });
      }
    }
  }
  const held = settings.cookiesFromBrowser;
  if (held && !choices.some((choice) => choice.value === held)) {
    choices.push({ value: held, label: held });
  }
  choices.push({ value: COOKIES_FILE, label: "A cookies file..." });
  return choices;
}

/** Which entry of "Use sign-in from" the settings hold. */
export function signInValue(settings: Settings): string {
  if (settings.cookiesFromBrowser) return settings.cookiesFromBrowser;
  return settings.cookiesFile ? COOKIES_FILE : NO_SIGN_IN;
}

/** A rate limit typed in kilobytes per second, as bytes per second; null for none or nonsense. */
export function rateFromKilobytes(text: string): number | null {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value) || value <= 0) return null;
  return Math.max(1, Math.round(value * 1000));
}

export function kilobytesOf(rate: number | null): string {
  return rate === null ? "" : String(rate / 1000);
}
