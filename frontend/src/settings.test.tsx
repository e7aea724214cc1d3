import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installShell } from "../test/connection";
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

describe("the queue's settings", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    delete window.__HARVELO_DESKTOP__;
    delete window.__HARVELO_BRIDGE__;
  });

  /** Opens Settings on a service that takes every change and holds the result. */
  async function openSettings(held = DEFAULT_SETTINGS) {
    let current = held;
    const service = fakeService({
      "GET /settings": () => json(current),
      "GET /settings/browsers": () => json({ browsers: [] }),
      "PUT /settings": (call) => json((current = { ...current, ...call.body })),
    });
    await renderPage();
    await press(button("Settings"));
    const dialog = within(screen.getByRole("dialog", { name: "Harvelo Settings" }));
    const saved = () => service.callsTo("PUT /settings").map((call) => call.body);
    return { dialog, saved };
  }

  it("saves how many links download at once and whether to ask where to save", async () => {
    const { dialog, saved } = await openSettings();
    const parallel = dialog.getByLabelText("Downloads at once");
    expect(parallel).toHaveValue("3");
    expect(
      within(parallel)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["1", "2", "3", "4", "5", "6", "7", "8"]);
    await choose(parallel, "5");
    const ask = dialog.getByRole("checkbox", { name: "Ask where to save each file" });
    expect(ask).toBeChecked();
    await press(ask);
    expect(saved()).toEqual([{ parallelDownloads: 5 }, { askWhereToSave: false }]);
    expect(parallel).toHaveValue("5");
    expect(ask).not.toBeChecked();
  });

  it("in a plain browser takes the save folder as a typed path, and puts the default back", async () => {
    const { dialog, saved } = await openSettings();
    const folder = dialog.getByLabelText("Save to");
    expect(folder).toHaveValue("");
    expect(folder).toHaveAttribute("placeholder", "Music (audio) and Videos (video)");
    expect(dialog.queryByRole("button", { name: "Use the default" })).toBeNull();
    await act(async () => {
      fireEvent.change(folder, { target: { value: "/home/u/Saved" } });
      fireEvent.blur(folder);
    });
    await press(dialog.getByRole("button", { name: "Use the default" }));
    expect(saved()).toEqual([{ saveFolder: "/home/u/Saved" }, { saveFolder: null }]);
    expect(folder).toHaveValue("");
  });

  it("inside the window chooses the save folder in the folder chooser, from the one held", async () => {
    const invoke = vi.fn(async () => "/home/u/Other" as unknown);
    installShell(invoke);
    const { dialog, saved } = await openSettings({
      ...DEFAULT_SETTINGS,
      saveFolder: "/home/u/Saved",
    });
    const place = dialog.getByRole("group", { name: "Save to" });
    expect(place).toHaveTextContent("/home/u/Saved");
    await press(within(place).getByRole("button", { name: "Choose..." }));
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|open", {
      options: { directory: true, defaultPath: "/home/u/Saved" },
    });
    expect(place).toHaveTextContent("/home/u/Other");

    invoke.mockResolvedValueOnce(null);
    await press(within(place).getByRole("button", { name: "Choose..." }));
    await press(within(place).getByRole("button", { name: "Use the default" }));
    expect(saved()).toEqual([{ saveFolder: "/home/u/Other" }, { saveFolder: null }]);
    expect(place).toHaveTextContent("Music (audio) and Videos (video)");
    expect(within(place).queryByRole("button", { name: "Use the default" })).toBeNull();
  });

  it("shows the service's refusal of a folder", async () => {
    const service = fakeService({
      "GET /settings": () => json(DEFAULT_SETTINGS),
      "GET /settings/browsers": () => json({ browsers: [] }),
      "PUT /settings": () =>
        json(
          { detail: "The folder to save to must be given by its full path.", key: "saveFolder" },
          400,
        ),
    });
    await renderPage();
    await press(button("Settings"));
    const folder = screen.getByLabelText("Save to");
    await act(async () => {
      fireEvent.change(folder, { target: { value: "Music" } });
      fireEvent.keyDown(folder, { key: "Enter" });
    });
    expect(service.callsTo("PUT /settings").map((call) => call.body)).toEqual([
      { saveFolder: "Music" },
    ]);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The folder to save to must be given by its full path.",
    );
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
