// What the window shell gives the page before its scripts run: a marker and a script bridge.

export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    /** Set to true by the window shell before the page's scripts run. */
    __HARVELO_DESKTOP__?: boolean;
    /** The window shell's script bridge, present beside the marker. */
    __HARVELO_BRIDGE__?: ShellBridge;
  }
}

export function insideWindow(): boolean {
  return window.__HARVELO_DESKTOP__ === true;
}
