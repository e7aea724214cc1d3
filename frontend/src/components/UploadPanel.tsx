import { useRef } from "react";
import { formatBytes } from "../data";
import { OPEN_DIALOG_FILTERS, nameOf, sizeOf, uploadOf, type LocalFile } from "../localFile";
import { insideWindow, openFiles } from "../shell";

interface Props {
  file: LocalFile | null;
  disabled: boolean;
  onChoose(file: LocalFile | null): void;
  /** Several files chosen at once: they go to the queue. */
  onChooseMany(files: LocalFile[]): void;
  /** The window's open dialog could not be had. */
  onDialogFailed(): void;
}

export function UploadPanel({ file, disabled, onChoose, onChooseMany, onDialogFailed }: Props) {
  const input = useRef<HTMLInputElement>(null);
  const asking = useRef(false);

  function remove() {
    if (input.current) input.current.value = "";
    onChoose(null);
  }

  // One file is the file to convert; several go to the queue.
  function chose(files: LocalFile[]) {
    if (files.length === 1) onChoose(files[0]);
    else if (files.length > 1) onChooseMany(files);
  }

  // Inside the window the native open dialog names the files by their paths, and a cancelled
  // dialog keeps the file chosen before; a plain browser picks files to upload with the input.
  async function pickInWindow() {
    if (asking.current) return;
    asking.current = true;
    try {
      const chosen = await openFiles(OPEN_DIALOG_FILTERS);
      if (chosen) chose(chosen);
    } catch {
      onDialogFailed();
    } finally {
      asking.current = false;
    }
  }

  function pick() {
    if (insideWindow()) void pickInWindow();
    else input.current?.click();
  }

  return (
    <div className="field">
      <label className="label" htmlFor="pick-area">
        Choose an audio or video file
      </label>
      <button
        id="pick-area"
        type="button"
        className="pick-area"
        disabled={disabled}
        aria-describedby="pick-name pick-detail"
        onClick={pick}
      >
        <span className="pick-arrow" aria-hidden="true">
          ↑
        </span>
        <span id="pick-name" className="pick-name">
          {file ? nameOf(file) : "Click to choose a file"}
        </span>
        <span id="pick-detail" className="pick-detail">
          {file ? formatBytes(sizeOf(file)) : "Audio or video files of any size"}
        </span>
      </button>
      <input
        ref={input}
        type="file"
        accept="audio/*,video/*"
        multiple
        hidden
        tabIndex={-1}
        disabled={disabled}
        data-testid="file-input"
        onChange={(event) => {
          const chosen = [...(event.target.files ?? [])].map(uploadOf);
          if (chosen.length === 0) onChoose(null);
          else chose(chosen);
          // Several files went to the queue: the input is ready for the next pick.
          if (chosen.length > 1) event.target.value = "";
        }}
      />
      {file && (
        <button type="button" className="text-button remove" disabled={disabled} onClick={remove}>
          Remove selected file
        </button>
      )}
    </div>
  );
}
