// The bit rate of the audio a conversion starts from, and the hint when the chosen MP3 bit rate
// is above it: encoding at a higher rate makes the file larger, never better.
import { getProbe } from "./service";

/** The hint beside the MP3 bit rate, or null when there is nothing to say. */
export function bitrateHint(format: string, chosen: string, source: number | null): string | null {
  const wanted = Number(chosen);
  if (format !== "mp3" || source === null || !(wanted > source)) return null;
  return `The source's audio is about ${source} kbit/s: ${wanted} kbit/s makes the file larger, not better.`;
}

/** A bit rate as the service gives it: a positive number of kbit/s, else null. */
export function bitrateOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0
    ? Math.round(value)
    : null;
}

/** The bit rate of a file on disk as the service's ffmpeg reads it; null when it cannot tell. */
export async function probeBitrate(path: string): Promise<number | null> {
  try {
    const res = await getProbe(path);
    if (!res.ok) return null;
    const body: unknown = await res.json();
    return body !== null && typeof body === "object"
      ? bitrateOf((body as Record<string, unknown>).bitrate)
      : null;
  } catch {
    return null;
  }
}
