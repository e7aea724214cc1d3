// The file the user chose to convert. A plain browser uploads the file's bytes; inside the
// program's window the file is named by its path on the user's disk, and the service reads it
// where it lies.

export type LocalFile =
  { kind: "upload"; file: File } | { kind: "path"; path: string; name: string; size: number };

export function uploadOf(file: File): LocalFile {
  return { kind: "upload", file };
}

export function nameOf(file: LocalFile): string {
  return file.kind === "upload" ? file.file.name : file.name;
}

export function sizeOf(file: LocalFile): number {
  return file.kind === "upload" ? file.file.size : file.size;
}

/** A file as the window shell describes it, {path, name, size}; null for anything else. */
export function fileFromShell(value: unknown): LocalFile | null {
  if (value === null || typeof value !== "object") return null;
  const { path, name, size } = value as Record<string, unknown>;
  if (typeof path !== "string" || !path.startsWith("/")) return null;
  if (typeof name !== "string" || typeof size !== "number" || !(size >= 0)) return null;
  return { kind: "path", path, name, size };
}

/** What the open dialog offers: audio and video by their usual extensions, or any file. */
export const OPEN_DIALOG_FILTERS = [
  {
    name: "Audio or video files",
    extensions: [
      ...["mp3", "wav", "m4a", "aac", "flac", "ogg", "oga", "opus", "wma", "aif", "aiff"],
      ...["amr", "ac3", "mka", "mp4", "m4v", "mov", "mkv", "webm", "avi", "wmv", "flv"],
      ...["3gp", "mpg", "mpeg", "ts", "mts", "m2ts", "vob", "ogv"],
    ],
  },
  { name: "All files", extensions: ["*"] },
];

/** The event by which the window shell hands the page a file dropped on the window. */
export const FILE_DROP_EVENT = "harvelo:file-drop";

/**
 * Calls `listener` with each usable file dropped on the program's window; gives the function
 * that stops listening. A plain browser has no shell, so nothing ever comes there.
 */
export function onFileDrop(listener: (file: LocalFile) => void): () => void {
  const handle = (event: Event) => {
    const file = fileFromShell((event as CustomEvent<unknown>).detail);
    if (file) listener(file);
  };
  window.addEventListener(FILE_DROP_EVENT, handle);
  return () => window.removeEventListener(FILE_DROP_EVENT, handle);
}
