// Fixed tables and formatting helpers of the page.

export interface OutputFormat {
  value: string;
  description: string;
}

export const OUTPUT_FORMATS: readonly OutputFormat[] = [
  { value: "mp3", description: "Compact and compatible" },
  { value: "wav", description: "Uncompressed audio" },
  { value: "m4a", description: "Efficient audio" },
  { value: "aac", description: "High-quality compression" },
  { value: "flac", description: "Lossless audio" },
  { value: "ogg", description: "Open audio format" },
];

export const MP3_BITRATES: readonly { value: string; label: string }[] = [
  { value: "128", label: "128 kbps — Smaller file" },
  { value: "192", label: "192 kbps — Recommended" },
  { value: "320", label: "320 kbps — Higher bitrate" },
];

export const FEATURE_CARDS: readonly { icon: string; title: string; text: string }[] = [
  {
    icon: "\u26A1",
    title: "Fast & Simple",
    text: "A straightforward workflow to convert and download your files.",
  },
  {
    icon: "\u{1F3A7}",
    title: "Multiple Formats",
    text: "Choose MP3, WAV, M4A, AAC, FLAC, or OGG.",
  },
  {
    icon: "\u{1F512}",
    title: "Privacy Focused",
    text: "This development version processes files through your local backend.",
  },
];

export const DEFAULT_FORMAT = "mp3";
export const DEFAULT_BITRATE = "192";

export function formatOptionText(format: OutputFormat): string {
  return `${format.value.toUpperCase()} — ${format.description}`;
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

/** What the page shows where a figure does not exist yet. */
export const NO_FIGURE = "—";

const DECIMAL_UNITS = ["B", "kB", "MB", "GB", "TB"];

/**
 * A byte count in decimal units: whole bytes below 1000, else one decimal in the largest unit
 * that keeps the figure, once rounded, below 1000 (999 950 bytes read 1.0 MB, not 1000.0 kB).
 */
export function formatDecimalBytes(n: number): string {
  if (Math.round(n) < 1000) return `${Math.round(n)} B`;
  let unit = 1;
  let value = n / 1000;
  while (unit < DECIMAL_UNITS.length - 1 && Number(value.toFixed(1)) >= 1000) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${DECIMAL_UNITS[unit]}`;
}

/** A transfer figure of the progress dialog: bytes, or bytes per second, or a dash for none. */
export function formatFigure(n: number | null, perSecond = false): string {
  if (n === null || !Number.isFinite(n) || n < 0) return NO_FIGURE;
  return `${formatDecimalBytes(n)}${perSecond ? "/s" : ""}`;
}

export interface FormatRow {
  format_id: string;
  resolution: string;
  filesize: number;
}

export function resolutionText(row: FormatRow): string {
  return row.filesize > 0
    ? `${row.resolution} — ${(row.filesize / 1048576).toFixed(1)} MB`
    : row.resolution;
}

export interface VideoInfo {
  title: string;
  channelTitle: string;
  videoId: string;
  thumbnail: string;
  /** The best audio stream's bit rate in kbit/s, null when the service does not say. */
  audioBitrate: number | null;
}

export const COPYRIGHT = "© 2026 Harvelo. All rights reserved.";
