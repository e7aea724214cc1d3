import { useRef } from "react";
import { formatBytes } from "../data";

interface Props {
  file: File | null;
  disabled: boolean;
  onChoose(file: File | null): void;
}

export function UploadPanel({ file, disabled, onChoose }: Props) {
  const input = useRef<HTMLInputElement>(null);

  function remove() {
    if (input.current) input.current.value = "";
    onChoose(null);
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
        onClick={() => input.current?.click()}
      >
        <span className="pick-arrow" aria-hidden="true">
          ↑
        </span>
        <span id="pick-name" className="pick-name">
          {file ? file.name : "Click to choose a file"}
        </span>
        <span id="pick-detail" className="pick-detail">
          {file ? formatBytes(file.size) : "Audio or video files of any size"}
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
        onChange={(event) => onChoose(event.target.files?.[0] ?? null)}
      />
      {file && (
        <button type="button" className="text-button remove" disabled={disabled} onClick={remove}>
          Remove selected file
        </button>
      )}
    </div>
  );
}
