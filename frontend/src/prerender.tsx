// Used at build time only: the start state's markup, written into index.html so that the
// splash shows before the script has run.
import { renderToString } from "react-dom/server";
import { App } from "./App";

export function render(): string {
  return renderToString(<App />);
}
