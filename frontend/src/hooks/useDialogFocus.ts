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
 * Shift+Tab wrap around inside it. Returns the keydown handler for the dialog element.
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>) {
  const opener = useRef<Element | null>(null);

  useEffect(() => {
    opener.current = document.activeElement;
    const root = dialog.current;
    if (root) (focusables(root)[0] ?? root).focus();
    return () => {
      const back = opener.current;
      if (canTakeFocus(back)) back.focus();
    };
  }, [dialog]);

  return (event: KeyboardEvent<HTMLElement>) => {
    const root = dialog.current;
    if (event.key !== "Tab" || !root) return;
    const items = focusables(root);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
}

/**
 * Gives focus back to a control once the flow it started has ended, when nothing else has
 * taken it meanwhile (the control was disabled while the flow ran, which drops its focus).
 */
export function useRefocusAfter(running: boolean, control: RefObject<HTMLElement | null>) {
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) {
      const active = document.activeElement;
      if (!active || active === document.body) control.current?.focus();
    }
    wasRunning.current = running;
  }, [running, control]);
}
