// The History dialog and the queue's settings in Debian's Chromium against the real
// harvelo-service: files converted by the real ffmpeg and saved through POST /save are listed,
// searched and removed in the page; the settings chosen in the page are what the service holds.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { openPage, seriousViolations, serviceFetch } from "./helpers.mjs";
import { realServiceSuite, SERVICE_MISSING } from "./real_service.mjs";

function tone(path) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    "sine=frequency=440:duration=1",
    path,
  ]);
  return path;
}

async function answer(response) {
  assert.equal(response.status, 200, await response.clone().text());
  return response.json();
}

/** Converts the WAV at `source` to MP3 with the real service and saves it as `destination`. */
async function convertAndSave(source, destination) {
  const form = new FormData();
  form.append("path", source);
  form.append("format", "mp3");
  form.append("bitrate", "128");
  const { taskId } = await answer(await serviceFetch("/convert", { method: "POST", body: form }));
  let progress;
  for (let i = 0; i < 300; i++) {
    progress = await answer(await serviceFetch(`/progress/${taskId}`));
    if (progress.status !== "running") break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(progress.status, "done", JSON.stringify(progress));
  await answer(
    await serviceFetch("/save", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ downloadId: progress.downloadId, path: destination }),
    }),
  );
}

describe(
  "history and the queue's settings against the real service",
  { skip: SERVICE_MISSING },
  () => {
    let site;
    let browser;
    let tmp;
    realServiceSuite("history", { fakeYtDlp: true }, (started) => {
      ({ site, browser, tmp } = started);
    });

    test("saved files are listed newest first, found by title and removed", async () => {
      const saved = join(tmp, "saved");
      mkdirSync(saved);
      const song = join(saved, "Morning Song.mp3");
      await convertAndSave(tone(join(tmp, "Morning Song.wav")), song);
      await convertAndSave(tone(join(tmp, "Evening Talk.wav")), join(saved, "Evening Talk.mp3"));

      const page = await openPage(browser, site.url);
      await page.getByRole("button", { name: "History" }).click();
      const dialog = page.getByRole("dialog", { name: "Harvelo History" });
      const rows = dialog.getByRole("listitem");
      await rows.first().waitFor();
      assert.deepEqual(await rows.getByRole("heading").allTextContents(), [
        "Evening Talk",
        "Morning Song",
      ]);
      await rows.filter({ hasText: song }).getByText(/^MP3$/i).waitFor();
      assert.deepEqual(await seriousViolations(page), []);

      await dialog.getByLabel("Search by title").fill("song");
      await rows.filter({ hasText: "Evening Talk" }).waitFor({ state: "detached" });
      assert.deepEqual(await rows.getByRole("heading").allTextContents(), ["Morning Song"]);

      await rows.getByRole("button", { name: "Remove" }).click();
      await dialog.getByText("No saved file matches.").waitFor();
      const { entries } = await answer(await serviceFetch("/history"));
      assert.deepEqual(
        entries.map((entry) => entry.title),
        ["Evening Talk"],
      );
      assert.ok(existsSync(song), "removing an entry leaves the saved file where it is");
      await page.context().close();
    });

    test("the queue's settings chosen in the page are what the service holds", async () => {
      const folder = join(tmp, "queue");
      mkdirSync(folder);
      const page = await openPage(browser, site.url);
      await page.getByRole("button", { name: "Settings" }).click();
      const dialog = page.getByRole("dialog", { name: "Harvelo Settings" });
      const held = async () => answer(await serviceFetch("/settings"));

      await dialog.getByLabel("Downloads at once").selectOption("6");
      const ask = { name: "Ask where to save each file" };
      // The box shows what the service holds: it turns once the service has taken the change.
      await dialog.getByRole("checkbox", ask).click();
      await dialog.getByRole("checkbox", { ...ask, checked: false }).waitFor();
      const saveTo = dialog.getByLabel("Save to");
      await saveTo.fill(folder);
      await saveTo.press("Enter");
      await dialog.getByRole("button", { name: "Use the default" }).waitFor();
      const chosen = await held();
      assert.deepEqual(
        [chosen.parallelDownloads, chosen.askWhereToSave, chosen.saveFolder],
        [6, false, folder],
      );

      await saveTo.fill("queue");
      await saveTo.press("Enter");
      await dialog
        .getByRole("alert")
        .filter({ hasText: "The folder to save to must be given by its full path." })
        .waitFor();
      assert.equal((await held()).saveFolder, folder);

      await dialog.getByRole("button", { name: "Use the default" }).click();
      await dialog.getByRole("button", { name: "Use the default" }).waitFor({ state: "detached" });
      assert.equal((await held()).saveFolder, null);
      assert.deepEqual(await seriousViolations(page), []);
      await page.context().close();
    });
  },
);
