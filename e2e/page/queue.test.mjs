// The queue in Debian's Chromium against the real harvelo-service and ffmpeg, with the fake
// yt-dlp of the C++ tests: its playlists PLfakeN list the songs pl000000001.. ("Song 1"..),
// silentLong0 goes quiet until it is killed, and an id it does not know is an unavailable video.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage, seriousViolations, serviceFetch } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING } from "./real_service.mjs";

const watch = (id) => `https://www.youtube.com/watch?v=${id}`;
const UNAVAILABLE =
  "YouTube says this video is unavailable: it may have been removed or its channel closed. Check the link.";

describe("the queue against the real service", { skip: SERVICE_MISSING }, () => {
  let site;
  let browser;
  let tmp;
  let folder;
  realServiceSuite("queue", { fakeYtDlp: true }, async (started) => {
    ({ site, browser, tmp } = started);
    folder = join(tmp, "Saved");
    const saved = await serviceFetch("/settings", {
      method: "PUT",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ saveFolder: folder }),
    });
    assert.equal(saved.status, 200);
  });

  const queue = (page) => page.getByRole("region", { name: "Queue" });
  const row = (page, title) => queue(page).getByRole("listitem").filter({ hasText: title });

  /** Waits for the queue's heading to read `text`; if it does not, says what the queue shows. */
  async function queueHeading(page, text) {
    try {
      await queue(page).getByRole("heading", { name: text }).waitFor({ timeout: 30_000 });
    } catch (error) {
      const shown = (await queue(page).count()) ? await queue(page).innerText() : "no queue";
      throw new Error(`${error.message}\nThe queue shows:\n${shown}`);
    }
  }

  async function linkPage() {
    const page = await openPage(browser, site.url);
    await page.getByRole("button", { name: /YouTube URL/ }).click();
    return page;
  }

  const savedFiles = () => (existsSync(folder) ? readdirSync(folder).sort() : []);

  test("a playlist with two entries unchecked is saved into the folder, and marked the next time", async () => {
    const page = await linkPage();
    const link = "https://www.youtube.com/playlist?list=PLfake5";
    await page.getByLabel("YouTube video URL").fill(link);
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("5 of 5 chosen").waitFor();
    await dialog.getByRole("checkbox", { name: /Song 2\b/ }).uncheck();
    await dialog.getByRole("checkbox", { name: /Song 4\b/ }).uncheck();
    await dialog.getByRole("button", { name: "Add 3 to the queue" }).click();

    // The page stays usable while the items run: the link field takes a new link.
    await page.getByLabel("YouTube video URL").fill(watch("Ab3_dE-fG9h"));
    assert.equal(await page.getByLabel("YouTube video URL").isEditable(), true);

    await queueHeading(page, "Queue: 3 of 3 saved");
    assert.deepEqual(await seriousViolations(page), []);
    assert.deepEqual(savedFiles(), ["Song 1.mp3", "Song 3.mp3", "Song 5.mp3"]);
    const history = await (await serviceFetch("/history")).json();
    assert.deepEqual(history.entries.map((entry) => entry.title).sort(), [
      "Song 1",
      "Song 3",
      "Song 5",
    ]);

    // The same playlist again: what was saved in MP3 starts unchecked, with where it went.
    await page.getByLabel("YouTube video URL").fill(link);
    await page.getByRole("button", { name: "Look Up Video Info" }).click();
    await dialog.getByText("2 of 5 chosen").waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    const song1 = dialog.getByRole("listitem").filter({ hasText: "Song 1" });
    assert.match(
      await song1.innerText(),
      new RegExp(`Already saved on .+ to ${join(folder, "Song 1.mp3")}`),
    );
    assert.equal(await dialog.getByRole("checkbox", { name: /Song 1\b/ }).isChecked(), false);
    await dialog.getByRole("button", { name: /Close/ }).click();
    await page.close();
  });

  test("several links pasted at once run side by side; a failed one says why and can be retried, a running one cancelled", async () => {
    const page = await linkPage();
    const field = page.getByLabel("YouTube video URL");
    // Pasted on separate lines: the one-line field keeps them apart.
    await field.focus();
    await page.evaluate(
      (text) => {
        const data = new DataTransfer();
        data.setData("text", text);
        document.activeElement.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
        );
      },
      [watch("pl000000011"), watch("unknown0000"), watch("silentLong0")].join("\n"),
    );
    await page.getByRole("button", { name: "Add 3 links to the queue" }).click();

    await row(page, "Song 11").getByText("Saved").waitFor({ timeout: 30_000 });
    const failed = row(page, "unknown0000");
    await failed.getByText(`Failed: ${UNAVAILABLE}`).waitFor({ timeout: 30_000 });
    // Its info gives the fake's default title.
    const silent = row(page, "A video");
    await silent.getByText(/Downloading/).waitFor({ timeout: 30_000 });
    await silent.getByRole("button", { name: "Cancel" }).click();
    await silent.getByText("Cancelled").waitFor({ timeout: 30_000 });

    await failed.getByRole("button", { name: "Retry" }).click();
    await failed.getByText(`Failed: ${UNAVAILABLE}`).waitFor({ timeout: 30_000 });
    assert.ok(savedFiles().includes("Song 11.mp3"));

    await queue(page).getByRole("button", { name: "Clear finished" }).click();
    assert.equal(await queue(page).count(), 0);
    await page.close();
  });

  test("files dropped on the page are converted and saved, each under its own name", async () => {
    const tones = ["first tone", "second tone"].map((name, index) => {
      const path = join(tmp, `${name}.wav`);
      execFileSync("ffmpeg", [
        ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
        ...["-i", `sine=frequency=${440 + index * 110}:duration=1`, path],
      ]);
      return { name: `${name}.wav`, bytes: readFileSync(path).toString("base64") };
    });
    const page = await openPage(browser, site.url);
    await page.evaluate((files) => {
      const data = new DataTransfer();
      for (const { name, bytes } of files) {
        const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
        data.items.add(new File([raw], name, { type: "audio/wav" }));
      }
      for (const type of ["dragenter", "dragover", "drop"]) {
        document.body.dispatchEvent(
          new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }),
        );
      }
    }, tones);
    await queueHeading(page, "Queue: 2 of 2 saved");
    assert.ok(savedFiles().includes("first tone.mp3"));
    assert.ok(savedFiles().includes("second tone.mp3"));
    // The pick area keeps its own choice: a drop of several files only fills the queue.
    await page.getByText("Click to choose a file").waitFor();
    await page.close();
  });
});
