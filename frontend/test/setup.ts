import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom lays nothing out and has no media queries: stand-ins that tests may spy on.
Element.prototype.scrollIntoView = () => undefined;
window.matchMedia = (query: string) => ({ matches: false, media: query }) as MediaQueryList;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
