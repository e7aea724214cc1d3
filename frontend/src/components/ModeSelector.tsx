import type { Mode } from "../hooks/useConversion";

interface Props {
  mode: Mode;
  disabled: boolean;
  onSelect(mode: Mode): void;
}

const MODES: { mode: Mode; icon: string; title: string; caption: string }[] = [
  { mode: "youtube", icon: "▶", title: "YouTube URL", caption: "Convert from link" },
  { mode: "upload", icon: "↑", title: "Upload File", caption: "Select a file" },
];

export function ModeSelector({ mode, disabled, onSelect }: Props) {
  return (
    <div className="modes" role="group" aria-label="Source">
      {MODES.map((item) => (
        <button
          key={item.mode}
          type="button"
          className={item.mode === mode ? "mode selected" : "mode"}
          aria-pressed={item.mode === mode}
          disabled={disabled}
          onClick={() => onSelect(item.mode)}
        >
          <span className="mode-icon" aria-hidden="true">
            {item.icon}
          </span>
          <span className="mode-title">{item.title}</span>
          <span className="mode-caption">{item.caption}</span>
        </button>
      ))}
    </div>
  );
}
