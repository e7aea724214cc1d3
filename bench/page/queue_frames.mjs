// The page's frame times while a queue of 500 link items runs: the page in Debian's Chromium with
// the service stood in for (every item's task downloads, its progress moving at each poll), the
// queue's list scrolled from top to bottom meanwhile. Prints the longest frame and the 99th
// percentile over the measured seconds.
//
// Usage: node bench/page/queue_frames.mjs [items] [seconds]   (needs frontend/out: make page)

import {
  launchBrowser,
  openStubbedPage,
  servePage,
} from "../../e2e/page/helpers.mjs";

const items = Number(process.argv[2] ?? 500);
const seconds = Number(process.argv[3] ?? 10);
const json = (body) => ({
  status: 200,
  contentType: "application/json",
  body: JSON.stringify(body),
});

let polls = 0;
function tasks(count) {
  polls += 1;
  return Array.from({ length: count }, (_, i) => ({
    id: `t-${i + 1}`,
    status: "running",
    phase: "download",
    progress: (polls + i) % 100,
    speedBytes: 1_000_000 + polls * 1000,
    downloadedBytes: polls * 10_000,
    totalBytes: 5_000_000,
    eta: String(100 - (polls % 100)),
  }));
}

let started = 0;
const routes = {
  "GET /youtube/info": (request) => {
    const id = request.url.searchParams.get("url").split("v=")[1];
    return json({ title: `Song ${id}`, thumbnail: "" });
  },
  "POST /youtube/convert": () => json({ taskId: `t-${++started}` }),
  "GET /tasks": () => json({ tasks: tasks(started) }),
};

const site = await servePage();
const browser = await launchBrowser();
try {
  const { page } = await openStubbedPage(browser, site.url, routes);
  await page.getByRole("button", { name: /YouTube URL/ }).click();
  const links = Array.from(
    { length: items },
    (_, i) => `https://youtu.be/x${String(i).padStart(10, "0")}`,
  );
  await page.getByLabel("YouTube video URL").fill(links.join(" "));
  await page
    .getByRole("button", { name: `Add ${items} links to the queue` })
    .click();
  await page.waitForFunction(
    (count) => document.querySelectorAll(".queue-item").length > 0 && count,
    items,
  );
  // Wait until every item has been started, so that each poll moves all of them.
  while (started < items) await new Promise((r) => setTimeout(r, 100));

  const frames = await page.evaluate(async (ms) => {
    const scroller = document.querySelector(".queue-scroll");
    const times = [];
    let last = performance.now();
    const end = last + ms;
    await new Promise((resolve) => {
      const frame = (now) => {
        times.push(now - last);
        last = now;
        scroller.scrollTop = ((now % 4000) / 4000) * scroller.scrollHeight;
        if (now < end) requestAnimationFrame(frame);
        else resolve();
      };
      requestAnimationFrame(frame);
    });
    return times;
  }, seconds * 1000);
  frames.sort((a, b) => a - b);
  const p99 = frames[Math.floor(frames.length * 0.99)];
  console.log(
    `queue of ${items} items, ${seconds} s, ${polls} polls: ${frames.length} frames, ` +
      `longest ${frames.at(-1).toFixed(1)} ms, p99 ${p99.toFixed(1)} ms (goal: none over 50 ms)`,
  );
} finally {
  await browser.close();
  await site.close();
}
