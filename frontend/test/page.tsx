// Driving the whole page in tests: fake timers, the splash waited out, the terms accepted.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { App } from "../src/App";

export async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

export async function renderPage({ consent = "accepted" as string | null } = {}) {
  if (consent !== null) window.localStorage.setItem("harvelo-consent", consent);
  const view = render(<App />);
  // The splash's clock starts with the first frame, which the fake timers give 16 ms in.
  await advance(5500);
  return view;
}

/** Clicks and lets the answers that are already there arrive. */
export async function press(element: HTMLElement, settle = 0) {
  await act(async () => {
    fireEvent.click(element);
    await vi.advanceTimersByTimeAsync(settle);
  });
}

export function button(name: string | RegExp) {
  return screen.getByRole("button", { name });
}

export async function chooseFile(file: File | null) {
  await act(async () => {
    fireEvent.change(screen.getByTestId("file-input"), { target: { files: file ? [file] : [] } });
  });
}

export async function choose(select: HTMLElement, value: string) {
  await act(async () => {
    fireEvent.change(select, { target: { value } });
  });
}

export async function typeLink(text: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText("YouTube video URL"), { target: { value: text } });
  });
}

export function statusText(): string | null {
  return screen.queryByRole("status")?.textContent ?? null;
}

/** Catches the plain browser's download: the name and address of each triggered link. */
export function catchDownloads() {
  URL.createObjectURL = vi.fn(() => "blob:harvelo/1");
  URL.revokeObjectURL = vi.fn();
  const names: string[] = [];
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    names.push(this.download);
  });
  return names;
}

export function wav(bytes = 2048, name = "tone.wav") {
  return new File([new Uint8Array(bytes)], name, { type: "audio/wav" });
}
