import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE));
}

function canTakeFocus(element: Element | null): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element !== document.body &&
    element.isConnected &&
    !(element as HTMLButtonElement).disabled
  );
}

/**
 * Moves focus into a dialog while it is mounted and back to where it was when it goes; Tab and
 * Shift+Tab wrap around inside it. Focus goes to the dialog's first control, or to the dialog
 * itself with `focusDialog` (where no control is a safe place to start). Returns the keydown
 * handler for the dialog element.
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>, focusDialog = false) {
  const opener = useRef<Element | null>(null);

  useEffect(() => {
    opener.current = document.activeElement;
    const root = dialog.current;
    if (root) ((focusDialog ? null : focusables(root)[0]) ?? root).focus();
    return () => {
      const back = opener.current;
      if (canTakeFocus(back)) back.focus();
    };
  }, [dialog, focusDialog]);

  return (event: KeyboardEvent<HTMLElement>) => {
    const root = dialog.current;
    if (event.key !== "Tab" || !root) return;
    const items = focusables(root);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === root)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };
}

/**
 * Gives focus back to a control once the flow it started has ended, when nothing else has
 * taken it meanwhile (the control was disabled while the flow ran, which drops its focus).
 * When the control is gone by then, `fallback` gets it. The page does not scroll to it: the
 * flow's last message, a little below the control, is being brought into view, and a jump to
 * the control would cut that short.
 */
export function useRefocusAfter(
  running: boolean,
  control: RefObject<HTMLElement | null>,
  fallback?: RefObject<HTMLElement | null>,
) {
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) {
      const active = document.activeElement;
      if (!active || active === document.body) {
        const target = control.current?.isConnected ? control.current : fallback?.current;
        target?.focus({ preventScroll: true });
      }
    }
    wasRunning.current = running;
  }, [running, control, fallback]);
}
