// The page's content policy in Debian's Chromium: once the page knows where its service listens,
// nothing it runs reaches another program on this machine, and no image is loaded from a plain
// http address, loopback included. The service is a stand-in.
import assert from "node:assert/strict";
import { test } from "node:test";
import { SERVICE, openStubbedPage, pageSuite } from "./helpers.mjs";

let site;
let browser;
pageSuite((started) => ({ site, browser } = started));

test("the page reaches its service and nothing else on this machine", async () => {
  const { page, requests } = await openStubbedPage(browser, site.url, {});
  await page.locator('meta[content="connect-src ' + SERVICE + '"]').waitFor({ state: "attached" });

  const outcome = await page.evaluate(
    async ({ service, otherPort }) => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (event) =>
        violations.push(event.effectiveDirective),
      );
      const reach = (url) =>
        fetch(url).then(
          () => "answered",
          () => "refused",
        );
      const image = (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve("loaded");
          img.onerror = () => resolve("refused");
          img.src = src;
        });
      return {
        service: await reach(`${service}/health`),
        otherPort: await reach(otherPort),
        loopbackImage: await image(`${service}/health`),
        plainImage: await image("http://example.com/t.jpg"),
        violations,
      };
    },
    { service: SERVICE, otherPort: new URL("/favicon.ico", site.url).href },
  );

  assert.equal(outcome.service, "answered");
  assert.equal(outcome.otherPort, "refused");
  assert.equal(outcome.loopbackImage, "refused");
  assert.equal(outcome.plainImage, "refused");
  assert.deepEqual(outcome.violations.sort(), ["connect-src", "img-src", "img-src"]);
  // The stand-in saw the page's own request and no image request.
  assert.deepEqual(
    requests.map((r) => `${r.method} ${r.path}`),
    ["GET /health"],
  );
});
