import { useRef } from "react";
import { formatBytes } from "../data";
import { chooseInWindow, nameOf, sizeOf, uploadOf, type LocalFile } from "../localFile";
import { insideWindow } from "../shell";

interface Props {
  file: LocalFile | null;
  disabled: boolean;
  onChoose(file: LocalFile | null): void;
  /** The window's open dialog could not be had. */
  onDialogFailed(): void;
}

export function UploadPanel({ file, disabled, onChoose, onDialogFailed }: Props) {
  const input = useRef<HTMLInputElement>(null);
  const asking = useRef(false);

  function remove() {
    if (input.current) input.current.value = "";
    onChoose(null);
  }

  // Inside the window the native open dialog names the file by its path, and a cancelled dialog
  // keeps the file chosen before; a plain browser picks the file to upload with the file input.
  async function pickInWindow() {
    if (asking.current) return;
    asking.current = true;
    try {
      const chosen = await chooseInWindow();
      if (chosen) onChoose(chosen);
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
        hidden
        tabIndex={-1}
        disabled={disabled}
        data-testid="file-input"
        onChange={(event) => {
          const chosen = event.target.files?.[0];
          onChoose(chosen ? uploadOf(chosen) : null);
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
