import { useRef } from "react";
import { useRefocusAfter } from "../hooks/useDialogFocus";

interface Props {
  format: string;
  busy: boolean;
  onConvert(): void;
}

export function ConvertButton({ format, busy, onConvert }: Props) {
  const button = useRef<HTMLButtonElement>(null);
  useRefocusAfter(busy, button);
  return (
    <button ref={button} type="button" className="convert" disabled={busy} onClick={onConvert}>
      {busy ? "Converting..." : `Convert to ${format.toUpperCase()} →`}
    </button>
  );
}
