import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeService, json, type Answer } from "../test/fakeService";
import { installShell } from "../test/connection";
import {
  advance,
  button,
  catchDownloads,
  choose,
  chooseFile,
  press,
  renderPage,
  statusText,
  typeLink,
  wav,
} from "../test/page";

const LOST = "Could not connect to the local service. Please restart the app.";
const LINK = "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42";
const done =
  (id = "d-1", phase = "download") =>
  () =>
    json({ status: "done", phase, downloadId: id, progress: 100 });

let downloads: string[];
beforeEach(() => {
  vi.useFakeTimers();
  downloads = catchDownloads();
});
afterEach(() => vi.useRealTimers());

/** Runs a flow to its end: the task's polls, the 900 ms hold and the delivery. */
const finish = () => advance(2000);

describe("converting a local file", () => {
  it.each<[string, File | null, Answer | null, string]>([
    ["no file", null, null, "Please choose an audio or video file first."],
    ["an empty file", wav(0), null, "The selected file is empty."],
    [
      "a refusal with a detail",
      wav(),
      json({ detail: "Unsupported output format." }, 400),
      "Unsupported output format.",
    ],
    ["a refusal with an empty detail", wav(), json({ detail: "" }, 400), ""],
    [
      "a refusal with a detail that is no text",
      wav(),
      json({ detail: 7 }, 500),
      "Conversion failed. Please try another file.",
    ],
    [
      "a refusal that is not JSON",
      wav(),
      new Response("Bad Request", { status: 400 }),
      "Conversion failed. Please try another file.",
    ],
    ["an answer without a task id", wav(), json({}), "Unexpected server response."],
    ["an answer with an empty task id", wav(), json({ taskId: "" }), "Unexpected server response."],
    ["an answer that is not JSON", wav(), new Response("ok"), LOST],
    ["a service that cannot be reached", wav(), new TypeError("Failed to fetch"), LOST],
  ])("with %s shows the right message", async (_, file, answer, message) => {
    const service = fakeService({ "POST /convert": () => answer ?? json({ taskId: "t-1" }) });
    await renderPage();
    await chooseFile(file);
    await press(button("Convert to MP3 →"));
    expect(statusText() ?? "").toBe(message);
    expect(service.calls).toHaveLength(answer ? 1 : 0);
    expect(button("Convert to MP3 →")).toBeEnabled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [
      "a failed task",
      () =>
        json({
          status: "error",
          error:
            "Conversion failed. Please upload a supported audio or video file containing an audio track.",
        }),
      "Conversion failed. Please upload a supported audio or video file containing an audio track.",
    ],
    ["a lost progress request", () => new TypeError("Failed to fetch"), LOST],
  ])("after %s shows the right message", async (_, progress, message) => {
    fakeService({ "POST /convert": () => json({ taskId: "t-1" }), "GET /progress/*": progress });
    await renderPage();
    await chooseFile(wav());
    await press(button("Convert to MP3 →"));
    await finish();
    expect(statusText()).toBe(message);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each(["mp3", "wav", "m4a", "aac", "flac", "ogg"])(
    "sends the chosen bit rate with %s and offers converted.%s",
    async (format) => {
      const service = fakeService({
        "POST /convert": () => json({ taskId: "t-1" }),
        "GET /progress/*": done(),
        "GET /download/*": () => new Response("bytes"),
      });
      await renderPage();
      await chooseFile(wav(4096, "holiday recording.mov"));
      await choose(screen.getByLabelText("MP3 audio quality"), "128");
      await choose(screen.getByLabelText("Output format"), format);
      await press(button(`Convert to ${format.toUpperCase()} →`));
      await finish();

      const [upload] = service.callsTo("POST /convert");
      expect(upload.body).toMatchObject({ format, bitrate: "128" });
      expect((upload.body!.file as File).name).toBe("holiday recording.mov");
      expect(upload.body).not.toHaveProperty("path");
      expect(downloads).toEqual([`converted.${format}`]);
      expect(statusText()).toBe(`File saved to: converted.${format}`);
    },
  );

  it("locks the controls while it runs and leaves file and format for the next run", async () => {
    const upload = deferred<Response>();
    fakeService({
      "POST /convert": () => upload.promise,
      "GET /progress/*": done("d-1", "convert"),
      "GET /download/*": () => new Response("bytes"),
    });
    await renderPage();
    await chooseFile(wav(1536));
    await choose(screen.getByLabelText("Output format"), "flac");
    await press(button("Convert to FLAC →"));

    expect(statusText()).toBe("Converting your file. Please wait...");
    expect(button("Converting...")).toBeDisabled();
    for (const name of [
      /YouTube URL/,
      /Upload File/,
      /Choose an audio or video file/,
      "Remove selected file",
    ]) {
      expect(button(name)).toBeDisabled();
    }
    expect(screen.getByLabelText("Output format")).toBeDisabled();
    expect(screen.getByTestId("file-input")).toBeDisabled();

    upload.resolve(json({ taskId: "t-1" }));
    await advance(0);
    expect(within(screen.getByRole("dialog")).getByText(/^Converting\.\.\. /)).toBeInTheDocument();
    await finish();

    expect(statusText()).toBe("File saved to: converted.flac");
    expect(button("Convert to FLAC →")).toBeEnabled();
    expect(screen.getByText("tone.wav")).toBeInTheDocument();
    expect(screen.getByText("1.5 KB")).toBeInTheDocument();
  });

  it("sends a file of any size: the service decides", async () => {
    const service = fakeService({ "POST /convert": () => json({ detail: "Too big." }, 400) });
    await renderPage();
    const big = wav(16);
    Object.defineProperty(big, "size", { value: 300 * 1048576 });
    await chooseFile(big);
    await press(button("Convert to MP3 →"));
    expect(service.calls).toHaveLength(1);
    expect(statusText()).toBe("Too big.");
  });

  it("inside the window saves to the path the dialog gives", async () => {
    installShell(async () => "/home/jo/out.ogg");
    try {
      const service = fakeService({
        "POST /convert": () => json({ taskId: "t-1" }),
        "GET /progress/*": done("d-5"),
        "POST /save": () => json({ path: "/home/jo/out.ogg", saved: true }),
      });
      await renderPage();
      await chooseFile(wav());
      await choose(screen.getByLabelText("Output format"), "ogg");
      await press(button("Convert to OGG →"));
      await finish();
      expect(service.callsTo("POST /save")[0].body).toEqual({
        downloadId: "d-5",
        path: "/home/jo/out.ogg",
      });
      expect(statusText()).toBe("File saved to: /home/jo/out.ogg");
    } finally {
      delete window.__HARVELO_DESKTOP__;
      delete window.__HARVELO_BRIDGE__;
    }
  });
});

describe("a local file inside the program's window", () => {
  const TONE = { path: "/home/jo/Musik/holiday recording.mov", name: "holiday recording.mov" };
  const PICKED = { ...TONE, size: 1536 };

  /** A window shell whose open dialog answers `open` and whose save dialog takes `saveTo`. */
  function shell(open: () => Promise<unknown>, saveTo = "/home/jo/out.mp3") {
    const commands: string[] = [];
    installShell(async (name) => {
      commands.push(name);
      if (name === "plugin:dialog|open") return open();
      if (name === "plugin:dialog|save") return saveTo;
      throw new Error(`command not implemented: ${name}`);
    });
    return commands;
  }

  // The shell sends one event per dropped file; the page takes them as one drop a moment later.
  const drop = async (...details: unknown[]) => {
    await act(async () => {
      for (const detail of details) {
        window.dispatchEvent(new CustomEvent("harvelo:file-drop", { detail }));
      }
    });
    await advance(100);
  };

  const converting = () => ({
    "POST /convert": () => json({ taskId: "t-1" }),
    "GET /progress/*": done("d-1", "convert"),
    "POST /save": () => json({ path: "/home/jo/out.mp3", saved: true }),
  });

  afterEach(() => {
    delete window.__HARVELO_DESKTOP__;
    delete window.__HARVELO_BRIDGE__;
  });

  it("chooses through the open dialog and sends the path, not the file", async () => {
    const commands = shell(async () => [PICKED]);
    const service = fakeService(converting());
    await renderPage();
    await press(button(/Choose an audio or video file/));
    expect(commands).toEqual(["plugin:dialog|open"]);
    expect(screen.getByText("holiday recording.mov")).toBeInTheDocument();
    expect(screen.getByText("1.5 KB")).toBeInTheDocument();

    await choose(screen.getByLabelText("MP3 audio quality"), "320");
    await press(button("Convert to MP3 →"));
    await finish();
    const [request] = service.callsTo("POST /convert");
    expect([...(request.init!.body as FormData).keys()]).toEqual(["path", "format", "bitrate"]);
    expect(request.body).toEqual({ path: PICKED.path, format: "mp3", bitrate: "320" });
    expect(statusText()).toBe("File saved to: /home/jo/out.mp3");
    expect(screen.getByText("holiday recording.mov")).toBeInTheDocument();
  });

  it("keeps the chosen file when the dialog is cancelled", async () => {
    let answer: unknown = [PICKED];
    shell(async () => answer);
    await renderPage();
    await press(button(/Choose an audio or video file/));
    answer = null;
    await press(button(/Choose an audio or video file/));
    expect(screen.getByText("holiday recording.mov")).toBeInTheDocument();
    await press(button("Remove selected file"));
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
  });

  it("says so when the open dialog cannot be had", async () => {
    shell(async () => {
      throw new Error("command not allowed: plugin:dialog|open");
    });
    await renderPage();
    await press(button(/Choose an audio or video file/));
    expect(statusText()).toBe("Could not open the file dialog.");
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
  });

  it("refuses an empty file before any request, as it refuses an empty upload", async () => {
    shell(async () => [{ ...TONE, size: 0 }]);
    const service = fakeService(converting());
    await renderPage();
    await press(button(/Choose an audio or video file/));
    await press(button("Convert to MP3 →"));
    expect(statusText()).toBe("The selected file is empty.");
    expect(service.calls).toHaveLength(0);
  });

  it("takes a file dropped on the window in upload mode and sends its path", async () => {
    shell(async () => null);
    const service = fakeService(converting());
    await renderPage();
    await press(button(/YouTube URL/));
    await drop({ ...TONE, size: 2048 });
    expect(screen.getByText("holiday recording.mov")).toBeVisible();
    expect(screen.getByText("2.0 KB")).toBeInTheDocument();
    await press(button("Convert to MP3 →"));
    await finish();
    expect(service.callsTo("POST /convert")[0].body).toEqual({
      path: TONE.path,
      format: "mp3",
      bitrate: "192",
    });
  });

  it("says when the MP3 bit rate is above that of the file on disk", async () => {
    shell(async () => null);
    const service = fakeService({
      ...converting(),
      "GET /probe": () => json({ codec: "mp3", bitrate: 128 }),
    });
    await renderPage();
    await drop({ ...TONE, size: 2048 });
    const hint =
      "The source's audio is about 128 kbit/s: 192 kbit/s makes the file larger, not better.";
    await advance(0);
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(service.callsTo("GET /probe")[0].url.searchParams.get("path")).toBe(TONE.path);
    await chooseBitrate("128");
    expect(screen.queryByText(/The source's audio is about/)).toBeNull();
  });

  it("queues a drop while a conversion runs, and ignores a drop that names no file", async () => {
    shell(async () => [PICKED]);
    const upload = deferred<Response>();
    fakeService({ ...converting(), "POST /convert": () => upload.promise });
    await renderPage();
    await drop({ path: "not absolute", name: "x", size: 1 });
    expect(screen.getByText("Click to choose a file")).toBeInTheDocument();
    await press(button(/Choose an audio or video file/));
    await press(button("Convert to MP3 →"));
    await drop({ path: "/home/jo/other.wav", name: "other.wav", size: 9 });
    upload.resolve(json({ taskId: "t-1" }));
    await finish();
    expect(screen.getByText("holiday recording.mov")).toBeInTheDocument();
    const queue = screen.getByRole("region", { name: "Queue" });
    expect(within(queue).getByText("other.wav")).toBeInTheDocument();
    expect(within(queue).queryByText("holiday recording.mov")).toBeNull();
  });
});

async function chooseBitrate(kbps: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText("MP3 audio quality"), { target: { value: kbps } });
  });
}

describe("a video link", () => {
  async function linkMode() {
    await renderPage();
    await press(button(/YouTube URL/));
  }

  const info = {
    videoId: "dQw4w9WgXcQ",
    title: "Never Gonna",
    channelTitle: "Rick",
    thumbnail: "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg",
  };

  it("looks up the trimmed link and shows what the service found", async () => {
    const service = fakeService({ "GET /youtube/info": () => json(info) });
    await linkMode();
    expect(button("Look Up Video Info")).toBeDisabled();
    await typeLink(`  ${LINK} \n`);
    await press(button("Look Up Video Info"));

    expect(service.calls[0].url.searchParams.get("url")).toBe(LINK);
    expect(screen.getByRole("img", { name: "Video thumbnail" })).toHaveAttribute(
      "src",
      info.thumbnail,
    );
    expect(screen.getByText("Never Gonna")).toBeInTheDocument();
    expect(screen.getByText("Channel: Rick")).toBeInTheDocument();
    expect(screen.getByText("Video ID: dQw4w9WgXcQ")).toBeInTheDocument();
    expect(statusText()).toBe("Video information loaded successfully.");
  });

  it("takes a link to any site and shows what the service found there", async () => {
    const elsewhere = {
      videoId: "42",
      title: "A clip from elsewhere",
      channelTitle: "Someone",
      thumbnail: "http://videos.example/42.jpg",
      audioBitrate: 96,
      duration: 62,
    };
    const service = fakeService({ "GET /youtube/info": () => json(elsewhere) });
    await linkMode();
    expect(screen.getByLabelText("YouTube video URL")).toHaveAttribute(
      "placeholder",
      "https://... (a video link)",
    );
    await typeLink(" https://videos.example/clip/42?t=1 ");
    await press(button("Look Up Video Info"));

    expect(service.calls[0].url.searchParams.get("url")).toBe("https://videos.example/clip/42?t=1");
    expect(screen.getByRole("img", { name: "Video thumbnail" })).toHaveAttribute(
      "src",
      elsewhere.thumbnail,
    );
    expect(screen.getByText("A clip from elsewhere")).toBeInTheDocument();
    expect(screen.getByText("Channel: Someone")).toBeInTheDocument();
    expect(screen.getByText("Video ID: 42")).toBeInTheDocument();
    expect(statusText()).toBe("Video information loaded successfully.");
  });

  it("says when the MP3 bit rate is above that of the video's best audio", async () => {
    fakeService({ "GET /youtube/info": () => json({ ...info, audioBitrate: 129.4 }) });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await chooseBitrate("320");
    expect(
      screen.getByText(
        "The source's audio is about 129 kbit/s: 320 kbit/s makes the file larger, not better.",
      ),
    ).toBeInTheDocument();
    await chooseBitrate("128");
    expect(screen.queryByText(/The source's audio is about/)).toBeNull();
  });

  it.each<[string, Answer, string | RegExp]>([
    [
      "a refusal with a detail",
      json({ detail: "Please provide a valid YouTube video URL." }, 400),
      "Please provide a valid YouTube video URL.",
    ],
    ["a refusal without a detail", json({}, 400), "Could not retrieve video information."],
    ["a service that cannot be reached", new TypeError("Failed to fetch"), LOST],
    ["an answer that is not JSON", new Response("<html>", { status: 502 }), /JSON/],
  ])("reports a lookup with %s", async (_, answer, message) => {
    fakeService({ "GET /youtube/info": () => answer });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    expect(statusText()).toMatch(message);
    expect(screen.queryByText(/^Channel: /)).toBeNull();
    expect(button("Look Up Video Info")).toBeEnabled();
  });

  it.each([
    [" youtu.be/dQw4w9WgXcQ ", "youtu.be/dQw4w9WgXcQ"],
    ["\n\twww.youtube.com/watch?v=dQw4w9WgXcQ\r\n", "www.youtube.com/watch?v=dQw4w9WgXcQ"],
    ["youtube.com/shorts/dQw4w9WgXcQ\n", "youtube.com/shorts/dQw4w9WgXcQ"],
    [
      "  m.youtube.com/live/dQw4w9WgXcQ?feature=share",
      "m.youtube.com/live/dQw4w9WgXcQ?feature=share",
    ],
    ["HTTPS://YOUTU.BE/dQw4w9WgXcQ\u00a0", "HTTPS://YOUTU.BE/dQw4w9WgXcQ"],
  ])("sends %j trimmed, without a test of its own: the service judges it", async (typed, sent) => {
    const service = fakeService({
      "GET /youtube/info": () => json({ detail: "Please provide a valid YouTube video URL." }, 400),
    });
    await linkMode();
    await typeLink(typed);
    const field = screen.getByLabelText("YouTube video URL");
    expect(field).toHaveAttribute("inputmode", "url");
    // What Enter in the field does: the browser's own checks come first.
    await act(async () => (field as HTMLInputElement).form!.requestSubmit());
    expect(service.calls.map((c) => c.url.searchParams.get("url"))).toEqual([sent]);
    expect(statusText()).toBe("Please provide a valid YouTube video URL.");
  });

  it("puts a plain box of the same size where a thumbnail fails to load, and keeps the text", async () => {
    fakeService({ "GET /youtube/info": () => json(info) });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    expect(screen.queryByTestId("thumbnail-placeholder")).toBeNull();
    await act(() => screen.getByRole("img").dispatchEvent(new Event("error")));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByTestId("thumbnail-placeholder")).toHaveClass("thumbnail");
    expect(screen.getByText("Channel: Rick")).toBeInTheDocument();
  });

  it("lists the resolutions with the first selected and downloads the chosen one", async () => {
    const service = fakeService({
      "GET /youtube/info": () => json(info),
      "GET /youtube/formats": () =>
        json({
          formats: [
            { filesize: 47500000, format_id: "137", resolution: "1080p" },
            { filesize: 0, format_id: "18", resolution: "360p" },
          ],
          title: "t",
          videoId: "dQw4w9WgXcQ",
        }),
      "POST /youtube/download-video": () => json({ taskId: "t-3" }),
      "GET /progress/*": done("d-3"),
      "GET /download/*": () => new Response("mp4"),
    });
    await linkMode();
    await typeLink(` ${LINK} `);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));

    const list = screen.getByRole("combobox", { name: "Video resolution" });
    expect(
      within(list)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["1080p — 45.3 MB", "360p"]);
    expect(list).toHaveValue("137");
    expect(statusText()).toBe("Video information loaded successfully.");

    await press(button("Download MP4 ↓"));
    expect(statusText()).toBe("Preparing video download...");
    expect(within(screen.getByRole("dialog")).getByText(/^Downloading\.\.\. /)).toBeInTheDocument();
    await finish();

    expect(service.callsTo("POST /youtube/download-video")[0].body).toEqual({
      url: LINK,
      format_id: "137",
    });
    expect(downloads).toEqual(["youtube-video.mp4"]);
    expect(statusText()).toBe("Video saved to: youtube-video.mp4");
  });

  it.each<[string, () => Promise<void>]>([
    ["an edit of the link", () => typeLink("https://youtu.be/other")],
    ["an emptied link", () => typeLink("   ")],
    [
      "a new lookup",
      async () => {
        await typeLink("https://youtu.be/other");
        await press(button("Look Up Video Info"));
      },
    ],
  ])("removes the card and its resolutions on %s", async (_, change) => {
    const service = fakeService({
      "GET /youtube/info": (call) =>
        call.url.searchParams.get("url") === LINK
          ? json(info)
          : json({ detail: "YouTube says this video is unavailable." }, 400),
      "GET /youtube/formats": () =>
        json({ formats: [{ filesize: 0, format_id: "22", resolution: "720p" }] }),
    });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));
    expect(button("Download MP4 ↓")).toBeInTheDocument();
    await change();
    expect(screen.queryByText("Channel: Rick")).toBeNull();
    expect(screen.queryByRole("button", { name: "📺 Download as MP4" })).toBeNull();
    expect(screen.queryByRole("combobox", { name: "Video resolution" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Download MP4 ↓" })).toBeNull();
    expect(service.callsTo("POST /youtube/download-video")).toEqual([]);
  });

  it("drops a lookup's answer that comes after the link was edited", async () => {
    const lookup = deferred<Response>();
    fakeService({ "GET /youtube/info": () => lookup.promise });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    expect(button("Looking up video...")).toBeDisabled();
    await typeLink("https://youtu.be/other");
    expect(button("Look Up Video Info")).toBeEnabled();
    await act(async () => lookup.resolve(json(info)));
    expect(screen.queryByText("Channel: Rick")).toBeNull();
    expect(statusText()).toBeNull();
  });

  it("drops a resolution list that comes after the link was edited", async () => {
    const formats = deferred<Response>();
    fakeService({
      "GET /youtube/info": () => json(info),
      "GET /youtube/formats": () => formats.promise,
    });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));
    await typeLink("https://youtu.be/other");
    await act(async () => formats.resolve(json({ detail: "Invalid YouTube URL." }, 400)));
    expect(screen.queryByRole("combobox", { name: "Video resolution" })).toBeNull();
    expect(statusText()).toBe("Video information loaded successfully.");
  });

  it("leaves the link controls usable while an audio extraction runs", async () => {
    fakeService({
      "POST /youtube/convert": () => new Promise<Response>(() => undefined),
    });
    await linkMode();
    await typeLink(LINK);
    await press(button("Convert to MP3 →"));
    expect(button("Converting...")).toBeDisabled();
    expect(button(/YouTube URL/)).toBeDisabled();
    expect(screen.getByLabelText("YouTube video URL")).toBeEnabled();
    expect(button("Look Up Video Info")).toBeEnabled();
  });

  it("shows neither list nor button for an empty resolution list", async () => {
    fakeService({
      "GET /youtube/info": () => json(info),
      "GET /youtube/formats": () => json({ formats: [], title: "", videoId: "" }),
    });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));
    expect(screen.queryByRole("combobox", { name: "Video resolution" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Download MP4 ↓" })).toBeNull();
    expect(statusText()).toBe("Video information loaded successfully.");
  });

  it.each<[string, Answer, string]>([
    [
      "a refusal with a detail",
      json({ detail: "Invalid YouTube URL." }, 400),
      "Invalid YouTube URL.",
    ],
    ["a refusal with an empty detail", json({ detail: "" }, 400), "Could not fetch formats."],
    ["a service that cannot be reached", new TypeError("Failed to fetch"), LOST],
  ])("reports a resolution list with %s", async (_, answer, message) => {
    fakeService({ "GET /youtube/info": () => json(info), "GET /youtube/formats": () => answer });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));
    expect(statusText()).toBe(message);
    expect(button("📺 Download as MP4")).toBeEnabled();
  });

  it.each<[string, Answer, string]>([
    [
      "a refusal with a detail",
      json({ detail: "Invalid YouTube URL." }, 400),
      "Invalid YouTube URL.",
    ],
    ["a refusal without a detail", new Response("", { status: 500 }), "Download failed."],
    ["an answer without a task id", json({ taskId: null }), "Unexpected server response."],
    ["a service that cannot be reached", new TypeError("Failed to fetch"), LOST],
  ])("reports a video download with %s", async (_, answer, message) => {
    fakeService({
      "GET /youtube/info": () => json(info),
      "GET /youtube/formats": () =>
        json({ formats: [{ filesize: 0, format_id: "best", resolution: "best" }] }),
      "POST /youtube/download-video": () => answer,
    });
    await linkMode();
    await typeLink(LINK);
    await press(button("Look Up Video Info"));
    await press(button("📺 Download as MP4"));
    await press(button("Download MP4 ↓"));
    expect(statusText()).toBe(message);
    expect(button("Download MP4 ↓")).toBeEnabled();
  });

  it("extracts the audio without a lookup, with the bit rate, and offers youtube-audio.ogg", async () => {
    const service = fakeService({
      "POST /youtube/convert": () => json({ taskId: "t-4" }),
      "GET /progress/*": done("d-4"),
      "GET /download/*": () => new Response("ogg"),
    });
    await linkMode();
    await typeLink(`\t${LINK} `);
    await choose(screen.getByLabelText("Output format"), "ogg");
    await press(button("Convert to OGG →"));
    expect(statusText()).toBe("Converting your audio. This may take a minute...");
    expect(within(screen.getByRole("dialog")).getByText(/^Downloading\.\.\. /)).toBeInTheDocument();
    await finish();

    expect(service.callsTo("POST /youtube/convert")[0].body).toEqual({
      url: LINK,
      format: "ogg",
      bitrate: "192",
    });
    expect(downloads).toEqual(["youtube-audio.ogg"]);
    expect(statusText()).toBe("Audio saved to: youtube-audio.ogg");
  });

  it.each<[string, string, Answer | null, string]>([
    ["an empty link", "  ", null, "Please enter a video link first."],
    [
      "a refusal with a detail",
      LINK,
      json({ detail: "Unsupported MP3 bitrate." }, 400),
      "Unsupported MP3 bitrate.",
    ],
    [
      "a refusal without a detail",
      LINK,
      json({ detail: null }, 400),
      "Video link conversion failed. Please try another video.",
    ],
    ["a service that cannot be reached", LINK, new TypeError("Failed to fetch"), LOST],
  ])("reports an audio extraction with %s", async (_, link, answer, message) => {
    const service = fakeService({ "POST /youtube/convert": () => answer ?? json({}) });
    await linkMode();
    await typeLink(link);
    await press(button("Convert to MP3 →"));
    expect(statusText()).toBe(message);
    expect(service.calls).toHaveLength(answer ? 1 : 0);
  });
});

describe("evening out the loudness", () => {
  const checkBox = () => screen.getByRole("checkbox", { name: "Even out loudness" });

  it.each<[string, string, () => Promise<void>]>([
    ["a local file", "POST /convert", () => chooseFile(wav())],
    [
      "a link",
      "POST /youtube/convert",
      async () => {
        await press(button(/YouTube URL/));
        await typeLink(LINK);
      },
    ],
  ])("sends loudness=on with %s only while the box is ticked", async (_, route, pick) => {
    const service = fakeService({
      [route]: () => json({ taskId: "t-1" }),
      "GET /progress/*": done(),
      "GET /download/*": () => new Response("bytes"),
    });
    await renderPage();
    await pick();
    expect(checkBox()).not.toBeChecked();
    await press(button("Convert to MP3 →"));
    await finish();
    await press(checkBox());
    expect(checkBox()).toBeChecked();
    await press(button("Convert to MP3 →"));
    await finish();
    await press(checkBox());
    await press(button("Convert to MP3 →"));
    await finish();

    const [off, ticked, unticked] = service.callsTo(route).map((call) => call.body);
    expect(off).not.toHaveProperty("loudness");
    expect(ticked).toMatchObject({ format: "mp3", bitrate: "192", loudness: "on" });
    expect(unticked).not.toHaveProperty("loudness");
  });

  it("is locked while a conversion runs", async () => {
    const upload = deferred<Response>();
    fakeService({ "POST /convert": () => upload.promise });
    await renderPage();
    await chooseFile(wav());
    await press(button("Convert to MP3 →"));
    expect(checkBox()).toBeDisabled();
  });
});

describe("a cancelled task", () => {
  interface Flow {
    /** The service's answers up to the task's start, which it accepts as t-7. */
    routes: Record<string, () => Answer>;
    /** The phase that the task's polls report. */
    phase: "convert" | "download";
    /** Drives the page until the progress dialog shows the first poll. */
    open(): Promise<void>;
    /** The control that starts the flow again once it has ended. */
    again(): Promise<HTMLElement>;
  }

  const accepted = () => json({ taskId: "t-7" });
  const FLOWS: Record<string, Flow> = {
    "a local file's conversion": {
      routes: { "POST /convert": accepted },
      phase: "convert",
      async open() {
        await chooseFile(wav());
        await press(button("Convert to MP3 →"), 100);
      },
      again: async () => button("Convert to MP3 →"),
    },
    "the audio of a link": {
      routes: { "POST /youtube/convert": accepted },
      phase: "download",
      async open() {
        await press(button(/YouTube URL/));
        await typeLink(LINK);
        await press(button("Convert to MP3 →"), 100);
      },
      again: async () => button("Convert to MP3 →"),
    },
    "the video of a link": {
      routes: {
        "GET /youtube/info": () => json({ videoId: "dQw4w9WgXcQ", title: "T", channelTitle: "C" }),
        "GET /youtube/formats": () =>
          json({ formats: [{ filesize: 0, format_id: "18", resolution: "360p" }] }),
        "POST /youtube/download-video": accepted,
      },
      phase: "download",
      async open() {
        await press(button(/YouTube URL/));
        await typeLink(LINK);
        await press(button("Look Up Video Info"));
        await press(button("📺 Download as MP4"));
        await press(button("Download MP4 ↓"), 100);
      },
      again: async () => button("Download MP4 ↓"),
    },
    "the update of yt-dlp": {
      routes: { "POST /tools/yt-dlp/update": accepted },
      phase: "download",
      async open() {
        await press(button("Tools"));
        await press(button("Update yt-dlp"), 100);
      },
      async again() {
        await press(button("Tools"));
        return button("Update yt-dlp");
      },
    },
    "the install of Deno": {
      routes: { "POST /tools/deno/update": accepted },
      phase: "download",
      async open() {
        await press(button("Tools"));
        await press(button("Install Deno"), 100);
      },
      async again() {
        await press(button("Tools"));
        return button("Install Deno");
      },
    },
  };

  it.each([
    ["a local file's conversion", "the user's Cancel", "Conversion cancelled."],
    ["a local file's conversion", "a poll", "Conversion cancelled."],
    ["the audio of a link", "the user's Cancel", "Download cancelled."],
    ["the audio of a link", "a poll", "Download cancelled."],
    ["the video of a link", "the user's Cancel", "Download cancelled."],
    ["the video of a link", "a poll", "Download cancelled."],
    ["the update of yt-dlp", "the user's Cancel", "Download cancelled."],
    ["the update of yt-dlp", "a poll", "Download cancelled."],
    ["the install of Deno", "the user's Cancel", "Download cancelled."],
    ["a local file's conversion", "the user's Escape", "Conversion cancelled."],
    ["the video of a link", "the user's Escape", "Download cancelled."],
  ])("%s cancelled by %s says %j and delivers nothing", async (name, by, message) => {
    const flow = FLOWS[name];
    const pressed = by !== "a poll";
    let polls = 0;
    const service = fakeService({
      ...flow.routes,
      "GET /progress/*": () =>
        json({
          status: !pressed && ++polls > 1 ? "cancelled" : "running",
          phase: flow.phase,
          progress: 40,
          error: null,
        }),
      "POST /abort/*": () => json({ aborted: true }),
    });
    await renderPage();
    await flow.open();
    const shown = `${flow.phase === "convert" ? "Converting" : "Downloading"}... 40%`;
    const title = `Harvelo — ${flow.phase === "convert" ? "Conversion" : "Download"} Progress`;
    expect(within(screen.getByRole("dialog", { name: title })).getByText(shown)).toBeVisible();

    if (by === "the user's Cancel") await press(button("Cancel"));
    if (by === "the user's Escape") {
      await act(async () => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    }
    await advance(3000);

    expect(screen.queryByRole("dialog")).toBeNull();
    expect(statusText()).toBe(message);
    expect(service.callsTo("POST /abort/t-7")).toHaveLength(pressed ? 1 : 0);
    expect(service.callsTo("GET /progress/t-7")).toHaveLength(pressed ? 1 : 2);
    expect(downloads).toEqual([]);
    expect(await flow.again()).toBeEnabled();
  });
});
