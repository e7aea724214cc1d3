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
}

export const COPYRIGHT = "© 2026 Harvelo. All rights reserved.";
