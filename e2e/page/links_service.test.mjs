// The video-link flows in Debian's Chromium against the real harvelo-service and ffmpeg, with the
// fake yt-dlp of the C++ tests as the service's yt-dlp: the link's video id chooses what the
// fake does (Ab3_dE-fG9h is an ordinary video, silentLong0 goes quiet until it is killed,
// exitThree00 fails its download, noFile00000 downloads nothing, badJson0000 describes itself
// in something that is not JSON, and an id it does not know is an unavailable video).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage, SERVICE, serviceFetch, serviceRequests } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING, serviceLeftovers } from "./real_service.mjs";

const watch = (id) => `https://www.youtube.com/watch?v=${id}`;

// Everything in it must reach yt-dlp as typed: "+", "%20", "?", "#", a non-ASCII letter.
const LINK = `${watch("Ab3_dE-fG9h")}&list=PL+a%20b&t=42s?é#top`;
/** What yt-dlp is given for LINK: the video's canonical address, never the pasted text. */
const CANONICAL = "https://www.youtube.com/watch?v=Ab3_dE-fG9h";
// The fake yt-dlp's title of that video, A "quoted" title é, as a file name.
const TITLE_NAME = "A _quoted_ title é";

const AUDIO_FAILED =
  "Could not download audio from YouTube. The video may be unavailable or region-locked.";
// What the fake yt-dlp's error line for a video it does not know says to the user.
const UNAVAILABLE =
  "YouTube says this video is unavailable: it may have been removed or its channel closed. Check the link.";
const VIDEO_FAILED = "Could not download video. Try a different resolution.";

// A 1-by-1 PNG, served for every thumbnail address: the browser has no way out.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

/** Waits until `probe` gives a value other than undefined, for at most 20 s. */
async function until(probe, what) {
  for (const deadline = Date.now() + 20_000; Date.now() < deadline;) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** What ffprobe says of a media file: container names and each stream's codec. */
function probe(file) {
  const out = execFileSync("ffprobe", [
    "-v",
    "error",
    "-show_entries",
    "format=format_name:stream=codec_type,codec_name,bit_rate:stream_disposition=attached_pic",
    "-of",
    "json",
    file,
  ]);
  const { format, streams } = JSON.parse(out);
  return { format: format.format_name, streams };
}

describe("video links against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let tmp;
  let ytdlpLog;
  let pidFolder;
  const env = (folder) => {
    ytdlpLog = join(folder, "yt-dlp.log");
    pidFolder = join(folder, "pids");
    mkdirSync(pidFolder);
    return { FAKE_YTDLP_LOG: ytdlpLog, FAKE_YTDLP_PIDS: pidFolder };
  };
  realServiceSuite("links", { fakeYtDlp: true, env }, (started) => {
    ({ site, browser, tmp } = started);
  });

  /** Each command line yt-dlp was run with for `link`, as its list of arguments. */
  function ytdlpRuns(link) {
    if (!existsSync(ytdlpLog)) return [];
    return readFileSync(ytdlpLog, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .filter((args) => args.at(-1) === link);
  }

  async function linkPage(options) {
    const page = await openPage(browser, site.url, options);
    await page
      .context()
      .route("https://i.ytimg.com/**", (route) =>
        route.fulfill({ status: 200, contentType: "image/png", body: PIXEL }),
      );
    await page.getByRole("button", { name: /YouTube URL/ }).click();
    return page;
  }

  /** Waits until the status line reads exactly `text`, and gives its kind. */
  async function statusShows(page, text) {
    const line = page.getByRole("status");
    try {
      const exactly = new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
      await line.filter({ hasText: exactly }).waitFor({ timeout: 30_000 });
    } catch {
      const shown = (await line.count()) ? await line.innerText() : "nothing";
      assert.fail(`the status line shows "${shown}", not "${text}"`);
    }
    return (await line.getAttribute("class")).replace("status status-", "");
  }

  async function lookUp(page, link) {
    await page.getByLabel("YouTube video URL").fill(link);
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    await statusShows(page, "Video information loaded successfully.");
  }

  async function loadResolutions(page) {
    await page.getByRole("button", { name: "📺 Download as MP4" }).click();
    await page.getByRole("combobox", { name: "Video resolution" }).waitFor();
  }

  test("a looked-up video shows, lists its resolutions and downloads at the one chosen", async () => {
    const page = await linkPage();
    const lookup = page.waitForRequest((r) => r.url().startsWith(`${SERVICE}/youtube/info?`));
    await lookUp(page, `  ${LINK} `);
    assert.equal(new URL((await lookup).url()).searchParams.get("url"), LINK);
    assert.deepEqual(ytdlpRuns(CANONICAL), [
      ["-J", "--no-playlist", "--no-warnings", "--no-color", CANONICAL],
    ]);
    for (const text of ['A "quoted" title é', "Channel: The channel", "Video ID: Ab3_dE-fG9h"]) {
      assert.equal(await page.getByText(text, { exact: true }).isVisible(), true, text);
    }
    const thumbnail = page.getByRole("img", { name: "Video thumbnail" });
    assert.equal(await thumbnail.getAttribute("src"), "https://i.ytimg.com/b.jpg");
    assert.equal(await thumbnail.evaluate((img) => img.decode().then(() => img.naturalWidth)), 1);

    await loadResolutions(page);
    const list = page.getByRole("combobox", { name: "Video resolution" });
    const options = list.locator("option");
    assert.deepEqual(await options.allInnerTexts(), [
      "1080p",
      "720p — 0.0 MB",
      "480p",
      "360p — 0.0 MB",
    ]);
    assert.deepEqual(await options.evaluateAll((all) => all.map((o) => o.value)), [
      "137",
      "22",
      "",
      "18",
    ]);
    assert.equal(await list.inputValue(), "137");

    await list.selectOption("22");
    const download = page.waitForEvent("download", { timeout: 30_000 });
    await page.getByRole("button", { name: "Download MP4 ↓" }).click();
    await page.getByRole("dialog", { name: "Harvelo — Download Progress" }).waitFor();
    const file = await download;
    // Offered under the video's title, made a safe file name.
    assert.equal(file.suggestedFilename(), `${TITLE_NAME}.mp4`);
    const media = probe(await file.path());
    assert.match(media.format, /mp4/);
    assert.deepEqual(media.streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
    assert.equal(await statusShows(page, `Video saved to: ${TITLE_NAME}.mp4`), "success");
    assert.equal(ytdlpRuns(CANONICAL).at(-1)[1], "22[ext=mp4]+bestaudio[ext=m4a]/22/best[ext=mp4]");
    await page.context().close();
  });

  const deliveries = [
    {
      name: "inside the window, audio as OGG is saved where the save dialog answers",
      format: "ogg",
      saveAs: join("saved files", "Grüße (live).ogg"),
      codec: "vorbis",
    },
    {
      name: "in a plain browser, audio as MP3 at 320 kbit/s is downloaded",
      format: "mp3",
      bitrate: "320",
      codec: "mp3",
    },
  ];
  for (const { name, format, bitrate, saveAs, codec } of deliveries) {
    test(name, async () => {
      const path = saveAs && join(tmp, saveAs);
      const page = await linkPage(path ? { desktop: { answer: path } } : {});
      const download = path ? null : page.waitForEvent("download", { timeout: 30_000 });
      await page.getByLabel("YouTube video URL").fill("https://youtu.be/Ab3_dE-fG9h");
      await page.locator("#format").selectOption(format);
      if (bitrate) await page.locator("#bitrate").selectOption(bitrate);
      await page.getByRole("button", { name: `Convert to ${format.toUpperCase()} →` }).click();
      await page.getByRole("dialog", { name: "Harvelo — Download Progress" }).waitFor();

      const file = path ?? (await (await download).path());
      const location = path ?? `${TITLE_NAME}.${format}`;
      assert.equal(await statusShows(page, `Audio saved to: ${location}`), "success");
      if (path) {
        assert.deepEqual(
          (await page.evaluate(() => window.__bridgeCalls)).map((c) => c.args.options),
          [
            {
              defaultPath: `${TITLE_NAME}.${format}`,
              filters: [{ name: "File", extensions: [format] }],
            },
          ],
        );
      } else {
        assert.equal((await download).suggestedFilename(), location);
      }
      const media = probe(file);
      assert.equal(media.format, format);
      // The audio, and the video's thumbnail as its cover.
      const [audio, ...pictures] = media.streams;
      assert.equal(audio.codec_name, codec);
      if (bitrate) assert.equal(audio.bit_rate, `${bitrate}000`);
      assert.deepEqual(
        pictures.map((s) => [s.codec_name, s.disposition.attached_pic]),
        [["mjpeg", 1]],
      );
      await page.context().close();
    });
  }

  test("cancel during a download stops yt-dlp and ends the task cancelled", async (t) => {
    const page = await linkPage();
    const requests = serviceRequests(page);
    const link = watch("silentLong0");
    await lookUp(page, link);
    const cases = [
      {
        what: "audio",
        route: "/youtube/convert",
        start: () => page.getByRole("button", { name: "Convert to MP3 →" }).click(),
        progress: "Downloading... 70%",
        workFolder: "ytaudio-",
      },
      {
        what: "video",
        route: "/youtube/download-video",
        start: async () => {
          // Without MP4 streams in the video's description the one choice is "best".
          await loadResolutions(page);
          const options = page
            .getByRole("combobox", { name: "Video resolution" })
            .locator("option");
          assert.deepEqual(await options.allInnerTexts(), ["best"]);
          await page.getByRole("button", { name: "Download MP4 ↓" }).click();
        },
        progress: "Downloading... 100%",
        workFolder: "ytvideo-",
      },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        const pidFile = join(pidFolder, "yt-dlp");
        rmSync(pidFile, { force: true });
        const started = page.waitForResponse((r) => r.url() === `${SERVICE}${c.route}`);
        await c.start();
        const { taskId } = await (await started).json();

        // The dialog shows the service's details of the download, which then goes quiet.
        const dialog = page.getByRole("dialog", { name: "Harvelo — Download Progress" });
        for (const line of [c.progress, "Speed: 1.0 MB/s", "Downloaded: 1.0 MB / 1.0 MB"]) {
          await dialog.getByText(line, { exact: true }).waitFor();
        }
        const ytdlp = await until(
          () => (existsSync(pidFile) ? readFileSync(pidFile, "utf8") : undefined),
          "yt-dlp to go quiet",
        );

        await dialog.getByRole("button", { name: "Cancel" }).click();
        assert.equal(await statusShows(page, "Download cancelled."), "info");
        assert.equal(await dialog.count(), 0);

        const task = await until(async () => {
          const answer = await (await serviceFetch(`/progress/${taskId}`)).json();
          return answer.status === "running" ? undefined : answer;
        }, "the task to end");
        assert.deepEqual([task.status, task.error], ["cancelled", null]);
        assert.equal(existsSync(`/proc/${ytdlp}`), false, "yt-dlp is gone");
        assert.deepEqual(
          serviceLeftovers(tmp).filter((name) => name.startsWith(c.workFolder)),
          [],
          "no work folder is left",
        );
        assert.deepEqual(
          requests.filter((r) => r.startsWith("POST /abort/")),
          [`POST /abort/${taskId}`],
        );
        requests.length = 0;
        // The page does not report the task's end: the cancel stands.
        assert.equal(await page.getByRole("status").innerText(), "Download cancelled.");
      });
    }
    await page.context().close();
  });

  test("a failed lookup or an edited link leaves no card whose download would take another link", async () => {
    const page = await linkPage();
    const card = {
      channel: page.getByText("Channel: The channel", { exact: true }),
      resolutions: page.getByRole("combobox", { name: "Video resolution" }),
      listButton: page.getByRole("button", { name: "📺 Download as MP4" }),
      download: page.getByRole("button", { name: "Download MP4 ↓" }),
    };
    const gone = async (what) => {
      for (const [name, part] of Object.entries(card)) {
        assert.equal(await part.count(), 0, `after ${what}, ${name} is gone`);
      }
    };
    const readyCard = async () => {
      await lookUp(page, watch("Ab3_dE-fG9h"));
      await loadResolutions(page);
      await card.resolutions.selectOption("22");
    };

    // A lookup that fails: before, the old card stayed, and its button downloaded the failing
    // link at the old card's resolution.
    await readyCard();
    await page.getByLabel("YouTube video URL").fill(watch("unknown0000"));
    await gone("an edit");
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    assert.equal(await statusShows(page, UNAVAILABLE), "error");
    await gone("a failed lookup");
    assert.deepEqual(
      ytdlpRuns(watch("unknown0000")).map((args) => args[0]),
      ["-J"],
      "yt-dlp was asked about the failing link, never to download it",
    );

    // The card's download takes the card's own link and the resolution chosen on it.
    await readyCard();
    const download = page.waitForEvent("download", { timeout: 30_000 });
    await card.download.click();
    await download;
    assert.equal(await statusShows(page, `Video saved to: ${TITLE_NAME}.mp4`), "success");
    const runs = ytdlpRuns(CANONICAL);
    assert.equal(runs.at(-1)[1], "22[ext=mp4]+bestaudio[ext=m4a]/22/best[ext=mp4]");
    await page.context().close();
  });

  // Every failure the link flows can meet with this yt-dlp, each with the page's exact text.
  // "lookup" and "audio" need nothing; "video" needs the link looked up and its resolutions
  // listed, since only a video's card offers its download.
  const failures = [
    ["lookup", "youtube.co/watch?v=Ab3_dE-fG9h", "Please provide a valid video link."],
    ["lookup", "ftp://videos.example/clip.mp4", "Only http and https links are supported."],
    ["lookup", "https://unsupported.example/page", "This site is not supported."],
    ["lookup", watch("unknown0000"), UNAVAILABLE],
    [
      "lookup",
      watch("exitsOne000"),
      "Could not retrieve YouTube video information. The video may be unavailable or region-locked.",
    ],
    ["lookup", watch("badJson0000"), "Failed to parse video info."],
    ["audio", "", "Please enter a video link first."],
    ["audio", "youtu.be/Ab3_dE-fG9", "Please provide a valid YouTube video URL."],
    ["audio", watch("unknown0000"), UNAVAILABLE],
    ["audio", watch("exitThree00"), AUDIO_FAILED],
    ["audio", watch("noFile00000"), "Download finished but no audio file found."],
    ["video", watch("noFile00000"), VIDEO_FAILED],
  ];

  test("each failure of the link flows shows its message as an error", async (t) => {
    const page = await linkPage();
    const field = page.getByLabel("YouTube video URL");
    const buttons = {
      lookup: page.getByRole("button", { name: "Look Up Video Info" }),
      audio: page.getByRole("button", { name: "Convert to MP3 →" }),
      video: page.getByRole("button", { name: "Download MP4 ↓" }),
    };
    for (const [action, link, message] of failures) {
      await t.test(`${action} of "${link}"`, async () => {
        if (action === "video") {
          await lookUp(page, link);
          await loadResolutions(page);
        } else {
          await field.fill(link);
        }
        // A change of bit rate empties the status line, so that the message read is new.
        await page.locator("#bitrate").selectOption("128");
        await page.locator("#bitrate").selectOption("192");
        await page.getByRole("status").waitFor({ state: "detached" });
        await buttons[action].click();
        assert.equal(await statusShows(page, message), "error");
        assert.equal(await page.getByRole("dialog").count(), 0);
      });
    }
    await page.context().close();
  });
});
