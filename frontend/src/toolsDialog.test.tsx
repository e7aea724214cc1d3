import { screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, json, TOOLS_ALL_OK } from "../test/fakeService";
import { advance, button, press, renderPage, statusText } from "../test/page";

const NO_RUNTIME = {
  ...TOOLS_ALL_OK,
  runtimes: [],
  javascript: {
    verdict: "missing",
    advice: 'yt-dlp needs a JavaScript runtime for full YouTube support; press "Install Deno".',
    uses: null,
  },
};
const DENO = "/home/u/.local/share/harvelo/tools/deno";
const WITH_DENO = {
  ...TOOLS_ALL_OK,
  runtimes: [
    { name: "deno", path: DENO, version: "2.1.4", installed: true, verdict: "ok", advice: null },
  ],
  javascript: { verdict: "ok", advice: null, uses: { name: "deno", path: DENO } },
};

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

function toolsDialog() {
  return within(screen.getByRole("dialog", { name: /Tools/ }));
}

describe("Deno in the Tools dialog", () => {
  it("without a runtime says so and installs Deno as a task, then tells its version", async () => {
    let report: object = NO_RUNTIME;
    const service = fakeService({
      "GET /tools": () => json(report),
      "POST /tools/deno/update": () => json({ taskId: "t-9" }),
      "GET /progress/t-9": () => {
        report = WITH_DENO;
        return json({ status: "done", phase: "download", progress: 100, error: null });
      },
    });
    await renderPage();
    await press(button("Tools"), 100);
    expect(toolsDialog().getByText(NO_RUNTIME.javascript.advice)).toBeVisible();
    expect(toolsDialog().queryByText(/yt-dlp uses/)).toBeNull();

    await press(toolsDialog().getByRole("button", { name: "Install Deno" }), 100);
    expect(service.callsTo("POST /tools/deno/update")).toHaveLength(1);
    await advance(3000);
    expect(statusText()).toBe("Deno was installed: version 2.1.4.");

    await press(button("Tools"), 100);
    expect(toolsDialog().getByText(`yt-dlp uses Deno at ${DENO}.`)).toBeVisible();
    expect(toolsDialog().getByText("Installed by")).toBeVisible();
    expect(toolsDialog().getByRole("button", { name: "Update Deno" })).toBeEnabled();
    expect(toolsDialog().getByRole("button", { name: "Update yt-dlp" })).toBeEnabled();
  });

  it("shows an update that runs already", async () => {
    fakeService({ "GET /tools": () => json({ ...WITH_DENO, denoUpdating: true }) });
    await renderPage();
    await press(button("Tools"), 100);
    expect(toolsDialog().getByRole("button", { name: "Updating Deno..." })).toBeDisabled();
  });

  it("a refused update leaves the dialog open with the service's detail", async () => {
    fakeService({
      "GET /tools": () => json(WITH_DENO),
      "POST /tools/deno/update": () => json({ detail: "Deno is already being updated." }, 409),
    });
    await renderPage();
    await press(button("Tools"), 100);
    await press(toolsDialog().getByRole("button", { name: "Update Deno" }), 100);
    expect(toolsDialog().getByRole("alert")).toHaveTextContent("Deno is already being updated.");
    expect(toolsDialog().getByRole("button", { name: "Update Deno" })).toBeEnabled();
  });
});
