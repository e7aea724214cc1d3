import { useEffect, useRef } from "react";
import { onFileDrop, uploadOf, type LocalFile } from "../localFile";
import { insideWindow } from "../shell";

/** How long the files of one drop may take to arrive, one event each, from the window. */
const GATHER_MS = 60;

/**
 * Calls `onDrop` with the files of each drop on the page: inside the program's window the shell
 * hands them over one event per file (gathered here into one drop); in a plain browser they come
 * with the drop's data.
 */
export function useFileDrops(onDrop: (files: LocalFile[]) => void) {
  const latest = useRef(onDrop);
  latest.current = onDrop;

  useEffect(() => {
    let gathered: LocalFile[] = [];
    let timer: number | undefined;
    const stop = onFileDrop((file) => {
      gathered.push(file);
      window.clearTimeout(timer);
      timer = window.setTimeout(() => {
        const files = gathered;
        gathered = [];
        latest.current(files);
      }, GATHER_MS);
    });
    return () => {
      stop();
      window.clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    if (insideWindow()) return;
    const carriesFiles = (event: DragEvent) => event.dataTransfer?.types.includes("Files") ?? false;
    const over = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      const files = [...(event.dataTransfer?.files ?? [])].map(uploadOf);
      if (files.length > 0) latest.current(files);
    };
    window.addEventListener("dragover", over);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragover", over);
      window.removeEventListener("drop", drop);
    };
  }, []);
}
