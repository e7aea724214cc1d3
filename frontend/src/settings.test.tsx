import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, json } from "../test/fakeService";
import { button, choose, press, renderPage, statusText, typeLink } from "../test/page";
import {
  DEFAULT_SETTINGS,
  parseSettings,
  rateFromKilobytes,
  signInChoices,
  signInValue,
  type Browser,
} from "./settings";

const firefox: Browser = {
  browser: "firefox",
  label: "Firefox",
  profiles: [{ name: "ab12.default-release", choice: "firefox:ab12.default-release" }],
};
const chromium: Browser = {
  browser: "chromium",
  label: "Chromium",
  profiles: [
    { name: "Default", choice: "chromium:Default" },
    { name: "Profile 2", choice: "chromium:Profile 2" },
  ],
};

describe("the sign-in choices", () => {
  it("lists nobody, each browser, the profiles of one that has several, and a file", () => {
    expect(signInChoices([firefox, chromium], DEFAULT_SETTINGS).map((c) => c.value)).toEqual([
      "none",
      "firefox",
      "chromium",
      "chromium:Default",
      "chromium:Profile 2",
      "file",
    ]);
  });

  it("keeps a browser chosen earlier that is no longer found, and shows what is held", () => {
    const held = { ...DEFAULT_SETTINGS, cookiesFromBrowser: "brave:Default" };
    expect(signInChoices([firefox], held).map((c) => c.value)).toContain("brave:Default");
    expect(signInValue(held)).toBe("brave:Default");
    expect(signInValue({ ...DEFAULT_SETTINGS, cookiesFile: "/c.txt" })).toBe("file");
    expect(signInValue(DEFAULT_SETTINGS)).toBe("none");
  });

  it("reads an odd answer as the defaults and a rate in kB/s as bytes", () => {
    const odd = { rateLimit: -1, ytdlpChannel: "beta", proxy: 3, parallelDownloads: 9 };
    expect(parseSettings({ ...odd, saveFolder: 1, askWhereToSave: "no" })).toEqual(
      DEFAULT_SETTINGS,
    );
    expect(
      parseSettings({ parallelDownloads: 8, saveFolder: "/m", askWhereToSave: false }),
    ).toEqual({
      ...DEFAULT_SETTINGS,
      parallelDownloads: 8,
      saveFolder: "/m",
      askWhereToSave: false,
    });
    expect(parseSettings(null)).toEqual(DEFAULT_SETTINGS);
    expect(["", " ", "abc", "0", "-5"].map(rateFromKilobytes)).toEqual([
      null,
      null,
      null,
      null,
      null,
    ]);
    expect(["500", "1.5", "0.0001"].map(rateFromKilobytes)).toEqual([500000, 1500, 1]);
  });
});

describe("the Settings dialog", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const held = { ...DEFAULT_SETTINGS, proxy: "none", rateLimit: 250000 };

  async function openSettings(routes: Parameters<typeof fakeService>[0]) {
    const service = fakeService({
      "GET /settings": () => json(held),
      "GET /settings/browsers": () => json({ browsers: [firefox, chromium] }),
      ...routes,
    });
    await renderPage();
    await press(button("Settings"));
    return service;
  }

  it("shows what the service holds and saves a browser's sign-in as soon as it is chosen", async () => {
    const service = await openSettings({
      "PUT /settings": (call) => json({ ...held, ...call.body }),
    });
    const dialog = screen.getByRole("dialog", { name: "Harvelo Settings" });
    expect(within(dialog).getByLabelText("Proxy")).toHaveValue("none");
    expect(within(dialog).getByLabelText("Limit downloads to (kB/s)")).toHaveValue("250");
    const signIn = within(dialog).getByLabelText("Use sign-in from");
    expect(signIn).toHaveValue("none");
    expect(within(signIn).getByRole("option", { name: "Chromium: Profile 2" })).toBeTruthy();

    await choose(signIn, "firefox");
    expect(service.callsTo("PUT /settings").map((call) => call.body)).toEqual([
      { cookiesFromBrowser: "firefox" },
    ]);
    expect(signIn).toHaveValue("firefox");

    const proxy = within(dialog).getByLabelText("Proxy");
    await act(async () => {
      fireEvent.change(proxy, { target: { value: " http://127.0.0.1:3128 " } });
      fireEvent.keyDown(proxy, { key: "Enter" });
    });
    expect(service.callsTo("PUT /settings")[1].body).toEqual({ proxy: "http://127.0.0.1:3128" });
  });

  it("says why the service refused a value", async () => {
    await openSettings({
      "PUT /settings": () =>
        json({ detail: "The yt-dlp channel must be stable or nightly.", key: "ytdlpChannel" }, 400),
    });
    await choose(screen.getByLabelText("yt-dlp updates"), "nightly");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The yt-dlp channel must be stable or nightly.",
    );
    expect(screen.getByLabelText("yt-dlp updates")).toHaveValue("stable");
  });
});

describe("a link that asks for a signed-in user", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("offers the sign-in setting beside the message", async () => {
    const message =
      'YouTube asks for a signed-in user. Choose a browser where you are signed in to YouTube in Settings ("Use sign-in from"), then try again.';
    fakeService({
      "POST /youtube/convert": () => json({ taskId: "t-1" }),
      "GET /progress/*": () => json({ status: "error", error: message }),
      "GET /settings": () => json(DEFAULT_SETTINGS),
      "GET /settings/browsers": () => json({ browsers: [] }),
    });
    await renderPage();
    await press(button(/YouTube URL/));
    await typeLink("https://youtu.be/dQw4w9WgXcQ");
    await press(button("Convert to MP3 →"), 2000);
    expect(statusText()).toContain(message);
    await press(button("Use sign-in from..."));
    expect(screen.getByRole("dialog", { name: "Harvelo Settings" })).toBeInTheDocument();
  });
});
