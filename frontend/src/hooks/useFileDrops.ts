import { useEffect } from "react";
import { onFileDrop, type LocalFile } from "../localFile";

/** Calls `onDrop` with each file dropped on the program's window (never in a plain browser). */
export function useFileDrops(onDrop: (file: LocalFile) => void) {
  useEffect(() => onFileDrop(onDrop), [onDrop]);
}
