import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { TEST_FRAGMENT } from "./connection";

// The page reads where the service listens from its address, as in a plain browser.
window.location.hash = TEST_FRAGMENT;

// jsdom lays nothing out and has no media queries: stand-ins that tests may spy on.
Element.prototype.scrollIntoView = () => undefined;
window.matchMedia = (query: string) => ({ matches: false, media: query }) as MediaQueryList;

// No test reaches a real service: without a fakeService every request fails as unreachable.
beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))),
  );
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
