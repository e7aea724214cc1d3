import { useCallback, useRef, useState } from "react";

/**
 * A running flag for a flow: state for rendering plus a ref, so that a second press that
 * arrives before the next render still sees the flow running.
 */
export function useFlag() {
  const [on, setOn] = useState(false);
  const ref = useRef(false);
  const set = useCallback((value: boolean) => {
    ref.current = value;
    setOn(value);
  }, []);
  return [on, ref, set] as const;
}
