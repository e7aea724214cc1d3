// The page scheme's answers, and which pages get the marker and the bridge.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { test } from "node:test";

import {
  pageFile,
  pageFilesEnding,
  pageHas,
  serviceConnection,
  startProgram,
  waitFor,
} from "./lib/harness.mjs";

const fetchInPage = `
  const [path, done] = arguments;
  fetch("harvelo://localhost" + path).then(
    async (r) => done({ status: r.status, type: r.headers.get("content-type"), body: await r.text() }),
    (e) => done({ error: String(e) }));`;

const digest = (text) => createHash("sha256").update(text).digest("hex").slice(0, 16);

// The page's own style sheet shown as a document: of the program's origin, but without the
// page's content policy, which lets the page itself fetch nothing but its service.
const STYLE_SHEET = pageFilesEnding(".css")[0];
const openStyleSheet = (program) => program.navigate(`harvelo://localhost/${STYLE_SHEET}`);

test("the page scheme answers each path with the embedded file the lookup chooses", async (t) => {
  const program = await startProgram(t);
  await openStyleSheet(program);
  const index = { file: "index.html", type: "text/html" };
  const script = pageFilesEnding(".js")[0];
  const style = STYLE_SHEET;
  const answers = [
    ["/", index],
    ["", index],
    ["/index.html", index],
    ["/%69ndex.html", index],
    ["/index", index],
    ["/404", pageHas("404.html") ? { file: "404.html", type: "text/html" } : index],
    ["/no/such/page", index],
    ["/missing-file.js", index],
    [`/${script}`, { file: script, type: "text/javascript" }],
    [`/${style}/`, { file: style, type: "text/css" }],
  ];
  for (const [path, expected] of answers) {
    const { body, ...answer } = await program.executeAsync(fetchInPage, path);
    assert.deepEqual(
      { ...answer, body: digest(body ?? "") },
      { status: 200, type: expected.type, body: digest(pageFile(expected.file)) },
      `request "${path}" should give ${expected.file}`,
    );
  }
});

test("the marker and the bridge exist before the first script of the program's pages", async (t) => {
  const program = await startProgram(t);
  await openStyleSheet(program);
  // A document of the program's origin whose one script records what it finds.
  await program.execute(`location.href = URL.createObjectURL(new Blob([
    "<script>window.seen = [typeof window.__HARVELO_DESKTOP__, window.__HARVELO_DESKTOP__,",
    " typeof window.__HARVELO_BRIDGE__?.invoke];</scr" + "ipt>"], { type: "text/html" }))`);
  const seen = await waitFor(
    async () => (await program.execute("return window.seen")) ?? undefined,
    {
      what: "the new document's script",
    },
  );
  assert.deepEqual(seen, ["boolean", true, "function"]);
  assert.equal(await program.execute("return location.origin"), "harvelo://localhost");
});

test("an outside page gets no marker and no bridge, and its messages are refused", async (t) => {
  const server = createServer((_, response) => {
    response.setHeader("content-type", "text/html");
    response.end(`<!doctype html><script>window.seen = [typeof window.__HARVELO_DESKTOP__,
      typeof window.__HARVELO_BRIDGE__];</script>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => server.close());
  const program = await startProgram(t);
  await program.navigate(`http://127.0.0.1:${server.address().port}/`);
  assert.deepEqual(await program.execute("return window.seen"), ["undefined", "undefined"]);
  const answer = await program.executeAsync(`const done = arguments[0];
    window.webkit.messageHandlers.harvelo.postMessage({ command: "plugin:dialog|save", args: {} })
      .then((value) => done("resolved " + value), (error) => done("rejected " + error.message));`);
  assert.equal(answer, "rejected the bridge serves only the program's own pages");
});

test("the page loads no image from a plain http address and reaches nothing but its service", async (t) => {
  const pixel = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
    "base64",
  );
  let requests = 0;
  const server = createServer((_, response) => {
    requests += 1;
    response.setHeader("content-type", "image/png");
    response.setHeader("access-control-allow-origin", "*");
    response.end(pixel);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => server.close());
  const program = await startProgram(t);
  const { service } = await serviceConnection(program);
  // The page narrows its connections once it knows where its service listens.
  await waitFor(
    () => program.execute(`return !!document.querySelector('meta[content="connect-src ${service}"]')`),
    { what: "the page's policy narrowed to its service" },
  );
  const outcome = await program.executeAsync(
    `const [service, other, done] = arguments;
    const reach = (url) => fetch(url).then(() => "answered", () => "refused");
    const image = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve("loaded");
      img.onerror = () => resolve("refused");
      img.src = src;
    });
    Promise.all([reach(service + "/health"), reach(other), image(other + "/thumbnail.png"),
      image("data:image/png;base64,${pixel.toString("base64")}")])
      .then(([service, other, plainImage, dataImage]) => done({ service, other, plainImage, dataImage }));`,
    service,
    `http://127.0.0.1:${server.address().port}`,
  );
  assert.deepEqual(outcome, {
    service: "answered",
    other: "refused",
    plainImage: "refused",
    dataImage: "loaded",
  });
  assert.equal(requests, 0);
});
