import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { ProgressDialog } from "./components/ProgressDialog";
import { CONVERSION_TITLE, DOWNLOAD_TITLE, progressView, type ProgressView } from "./service";
import { installShell } from "../test/connection";
import { fakeService, json } from "../test/fakeService";
import {
  advance,
  button,
  choose,
  chooseFile,
  press,
  renderPage,
  statusText,
  typeLink,
  wav,
} from "../test/page";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("splash", () => {
  const splash = () => screen.queryByTestId("splash");

  it("counts from 0 % at its first frame to 100 % 5 s later and is gone 0.4 s after that", async () => {
    window.localStorage.setItem("harvelo-consent", "accepted");
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((frame) => frames.push(frame));
    render(<App />);
    // However late the first frame comes, it shows 0 %.
    await advance(3000);
    expect(within(splash()!).getByText("0%")).toBeInTheDocument();
    const start = performance.now();
    await act(async () => frames.forEach((frame) => frame(start)));
    expect(within(splash()!).getByText("0%")).toBeInTheDocument();
    expect(within(splash()!).getByText("Loading... please wait")).toBeInTheDocument();

    await advance(2500);
    expect(within(splash()!).getByText("50%")).toBeInTheDocument();
    await advance(2450);
    expect(within(splash()!).getByText("99%")).toBeInTheDocument();
    await advance(50);
    expect(within(splash()!).getByText("100%")).toBeInTheDocument();
    expect(within(splash()!).getByText("Launching...")).toBeInTheDocument();
    expect(splash()).toHaveClass("fading");

    await advance(399);
    expect(splash()).not.toBeNull();
    await advance(1);
    expect(splash()).toBeNull();
  });

  it("keeps the page out of reach while it is shown", async () => {
    window.localStorage.setItem("harvelo-consent", "accepted");
    const { container } = render(<App />);
    expect(container.querySelector(".page")).toHaveAttribute("inert");
    await advance(5500);
    expect(container.querySelector(".page")).not.toHaveAttribute("inert");
  });
});

describe("consent", () => {
  it.each([
    ["nothing stored", null, true],
    ["an empty value", "", true],
    ["accepted", "accepted", false],
    ["any other value", "yes", false],
  ])("with %s the dialog shows: %s", async (_, stored, shown) => {
    await renderPage({ consent: stored });
    expect(screen.queryByRole("dialog", { name: "Terms of Use & Disclaimer" }) !== null).toBe(
      shown,
    );
  });

  it("stores the acceptance and closes", async () => {
    await renderPage({ consent: null });
    await press(button("I Agree — Continue"));
    expect(window.localStorage.getItem("harvelo-consent")).toBe("accepted");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("does not close on a click on its backdrop or on Escape", async () => {
    await renderPage({ consent: null });
    const dialog = screen.getByRole("dialog");
    await press(dialog.parentElement!);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("takes focus on itself, not on either answer, and keeps Tab inside", async () => {
    await renderPage({ consent: null });
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(button("I Agree — Continue"));
  });
});

describe("declining the terms", () => {
  afterEach(() => {
    delete window.__HARVELO_DESKTOP__;
    delete window.__HARVELO_BRIDGE__;
  });

  it("in a plain browser shows why the page stays shut, stores nothing and goes back", async () => {
    await renderPage({ consent: null });
    await press(button("I Do Not Agree"));
    const notice = screen.getByRole("dialog", {
      name: "Harvelo can't be used without accepting the terms.",
    });
    expect(document.activeElement).toBe(within(notice).getByRole("button"));
    expect(window.localStorage.getItem("harvelo-consent")).toBeNull();
    expect(document.querySelector(".page")).toHaveAttribute("inert");
    await press(button("Back to the terms"));
    expect(screen.getByRole("dialog", { name: "Terms of Use & Disclaimer" })).toBeInTheDocument();
  });

  it.each([
    ["ends the program", () => Promise.resolve(null), "Terms of Use & Disclaimer"],
    [
      "shows the notice when the window refuses",
      () => Promise.reject(new Error("command not allowed")),
      "Harvelo can't be used without accepting the terms.",
    ],
  ])("inside the window asks the shell to end the program; %s", async (_, answer, shown) => {
    const commands: string[] = [];
    installShell((name) => {
      commands.push(name);
      return answer();
    });
    await renderPage({ consent: null });
    await press(button("I Do Not Agree"));
    expect(commands).toEqual(["plugin:process|exit"]);
    expect(screen.getByRole("dialog", { name: shown })).toBeInTheDocument();
    expect(window.localStorage.getItem("harvelo-consent")).toBeNull();
  });
});

describe("progress dialog", () => {
  const download = (change: Partial<ProgressView>) => ({
    ...progressView(DOWNLOAD_TITLE, "download", 40),
    ...change,
  });

  it.each<[string, ProgressView, string[]]>([
    [
      "a download without figures yet",
      download({}),
      ["Downloading... 40%", "Speed: —", "Downloaded: — / —", "Time left: —"],
    ],
    [
      "a download with every figure",
      download({ speed: 1_500_000, downloaded: 12_345_678, total: 45_000_000, eta: "3" }),
      [
        "Downloading... 40%",
        "Speed: 1.5 MB/s",
        "Downloaded: 12.3 MB / 45.0 MB",
        "Time left: 3 sec",
      ],
    ],
    [
      "a download of unknown size",
      download({ downloaded: 512, speed: 0 }),
      ["Downloading... 40%", "Speed: 0 B/s", "Downloaded: 512 B / —", "Time left: —"],
    ],
    [
      "a conversion",
      { ...progressView(CONVERSION_TITLE, "convert", 12.5), eta: "7" },
      ["Converting... 12.5%", "Time left: 7 sec", "Converting audio with ffmpeg..."],
    ],
  ])("shows %s in reserved lines", (_, view, lines) => {
    render(<ProgressDialog view={view} onCancel={() => undefined} />);
    const dialog = screen.getByRole("dialog", { name: view.title });
    expect(
      Array.from(dialog.querySelectorAll(".progress-line"), (line) => line.textContent),
    ).toEqual(lines);
    expect(dialog.querySelectorAll(".progress-lines")).toHaveLength(1);
  });

  it("cancels on Escape, not on a click on its backdrop", async () => {
    const onCancel = vi.fn();
    render(<ProgressDialog view={download({})} onCancel={onCancel} />);
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(button("Cancel"));
    fireEvent.mouseDown(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("legal documents", () => {
  const TERMS = [
    "1. Eligibility",
    "2. Grant of Use",
    "3. Intellectual Property",
    "4. User Submissions",
    "5. Content on the Website",
    "6. User Conduct",
    "7. Services on the Website",
    "8. Fees",
    "9. Privacy Policy",
    "10. Copyright Claims",
    "11. Modification of These Terms",
    "12. Indemnification and Release",
    "13. Disclaimer of Warranties and Limitations of Liabilities",
    "14. Legal Disputes",
    "15. General Terms",
  ];
  const PRIVACY = ["Data collected", "Data Usage", "Disclosures of Information", "Miscellaneous"];

  it.each([
    ["Terms of Use", TERMS],
    ["Privacy Policy", PRIVACY],
  ])("%s opens with its sections", async (name, headings) => {
    await renderPage();
    await press(button(name));
    const dialog = screen.getByRole("dialog", { name });
    expect(
      within(dialog)
        .getAllByRole("heading", { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(headings);
  });

  it.each([
    [
      "✕ Close",
      (dialog: HTMLElement) => press(within(dialog).getByRole("button", { name: "✕ Close" })),
    ],
    ["the backdrop", (dialog: HTMLElement) => press(dialog.parentElement!)],
    [
      "Escape",
      async (dialog: HTMLElement) => act(() => void fireEvent.keyDown(dialog, { key: "Escape" })),
    ],
  ])("closes with %s and gives focus back to its footer button", async (_, close) => {
    await renderPage();
    const opener = button("Privacy Policy");
    opener.focus();
    await press(opener);
    const dialog = screen.getByRole("dialog", { name: "Privacy Policy" });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await close(dialog);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("stays open on a click inside its card", async () => {
    await renderPage();
    await press(button("Terms of Use"));
    await press(screen.getByText("8. Fees"));
    expect(screen.getByRole("dialog", { name: "Terms of Use" })).toBeInTheDocument();
  });

  it("keeps Tab inside the dialog", async () => {
    await renderPage();
    await press(button("Terms of Use"));
    const dialog = screen.getByRole("dialog");
    const close = within(dialog).getByRole("button", { name: "✕ Close" });
    const body = dialog.querySelector<HTMLElement>(".document-body")!;
    expect(document.activeElement).toBe(close);
    body.focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(body);
  });
});

describe("converter card", () => {
  it("starts in upload mode with MP3 at 192 kbps", async () => {
    await renderPage();
    expect(button(/Upload File/)).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByLabelText("Output format")).toHaveValue("mp3");
    expect(screen.getByLabelText("MP3 audio quality")).toHaveValue("192");
    expect(button("Convert to MP3 →")).toBeEnabled();
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
    expect(statusText()).toBeNull();
  });

  it("hides the bit rate for other formats and brings back the one chosen before", async () => {
    await renderPage();
    await choose(screen.getByLabelText("MP3 audio quality"), "320");
    await choose(screen.getByLabelText("Output format"), "wav");
    expect(screen.queryByLabelText("MP3 audio quality")).toBeNull();
    expect(button("Convert to WAV →")).toBeInTheDocument();
    await choose(screen.getByLabelText("Output format"), "mp3");
    expect(screen.getByLabelText("MP3 audio quality")).toHaveValue("320");
  });

  it("keeps each mode's state while the other is shown", async () => {
    fakeService({
      "GET /youtube/info": () =>
        json({ videoId: "abcdefghijk", title: "T", channelTitle: "C", thumbnail: "" }),
    });
    await renderPage();
    await chooseFile(wav(1048576, "song.mp4"));
    await press(button(/YouTube URL/));
    await typeLink("https://youtu.be/abcdefghijk");
    await press(button("Look Up Video Info"));
    await press(button(/Upload File/));
    expect(statusText()).toBeNull();
    expect(screen.getByText("song.mp4")).toBeVisible();
    expect(screen.getByText("1.00 MB")).toBeVisible();
    await press(button(/YouTube URL/));
    expect(screen.getByLabelText("YouTube video URL")).toHaveValue("https://youtu.be/abcdefghijk");
    expect(screen.getByText("Video ID: abcdefghijk")).toBeVisible();
  });

  it.each([
    ["choosing a format", () => choose(screen.getByLabelText("Output format"), "aac")],
    ["choosing a bit rate", () => choose(screen.getByLabelText("MP3 audio quality"), "128")],
    ["ticking the loudness box", () => press(screen.getByLabelText("Even out loudness"))],
    ["choosing a file", () => chooseFile(wav())],
    ["switching the mode", () => press(button(/YouTube URL/))],
  ])("%s empties the status line", async (_, change) => {
    await renderPage();
    await press(button("Convert to MP3 →"));
    expect(statusText()).toBe("Please choose an audio or video file first.");
    await change();
    expect(statusText()).toBeNull();
  });

  it("removes the chosen file and lets the same file be picked again", async () => {
    await renderPage();
    await chooseFile(wav(1023));
    expect(screen.getByText("1023 B")).toBeInTheDocument();
    await press(button("Remove selected file"));
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
    expect(screen.getByTestId("file-input")).toHaveValue("");
    expect(screen.queryByRole("button", { name: "Remove selected file" })).toBeNull();
  });

  it("puts each message into a polite live region that is there before the first", async () => {
    const { container } = await renderPage();
    const region = container.querySelector<HTMLElement>(".status-region")!;
    expect(region).toHaveAttribute("aria-live", "polite");
    expect(region).toBeEmptyDOMElement();

    await press(button("Convert to MP3 →"));
    const status = within(region).getByRole("status");
    expect(status).toHaveTextContent("Please choose an audio or video file first.");
    expect(status).toHaveClass("status-error");
    // Shown again, the same text enters the region as a new line, to be read again.
    await press(button("Convert to MP3 →"));
    expect(within(region).getByRole("status")).not.toBe(status);
  });

  it.each([
    ["smoothly", false, "smooth"],
    ["at once when the user asks for reduced motion", true, "auto"],
  ])("scrolls each new message into view %s, only as far as needed", async (_, reduce, how) => {
    vi.spyOn(window, "matchMedia").mockImplementation(
      (query) => ({ matches: reduce && query.includes("reduce"), media: query }) as MediaQueryList,
    );
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView");
    await renderPage();
    await press(button("Convert to MP3 →"));
    expect(scroll.mock.contexts).toEqual([screen.getByRole("status")]);
    await press(button("Convert to MP3 →"));
    await chooseFile(wav(0));
    await press(button("Convert to MP3 →"));
    expect(scroll).toHaveBeenCalledTimes(3);
    expect(scroll.mock.contexts[2]).toBe(screen.getByRole("status"));
    for (const call of scroll.mock.calls) {
      expect(call).toEqual([{ block: "nearest", inline: "nearest", behavior: how }]);
    }
  });
});
