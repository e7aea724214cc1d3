import { afterEach, describe, expect, it, vi } from "vitest";
import { TEST_FRAGMENT } from "../test/connection";
import { deferred } from "../test/fakeService";
import { connectionFromFragment, findConnection } from "./connection";

afterEach(() => {
  delete window.__HARVELO_DESKTOP__;
  delete window.__HARVELO_BRIDGE__;
});

describe("connectionFromFragment", () => {
  it.each([
    ["#service=http://127.0.0.1:18080&token=abc", { base: "http://127.0.0.1:18080", token: "abc" }],
    [
      "#token=t%2Bu&service=http%3A%2F%2F127.0.0.1%3A41234",
      { base: "http://127.0.0.1:41234", token: "t+u" },
    ],
    ["#service=http://127.0.0.1:18080", null],
    ["#service=http://127.0.0.1:18080&token=", null],
    ["#service=http://evil.example:18080&token=abc", null],
    ["#service=http://127.0.0.1:18080@evil.example&token=abc", null],
    ["#service=https://127.0.0.1:18080&token=abc", null],
    ["#service=http://127.0.0.1:18080/&token=abc", null],
    ["#service=http://127.0.0.1:0&token=abc", null],
    ["#service=http://127.0.0.1:70000&token=abc", null],
    ["", null],
  ])("reads %s", (hash, expected) => {
    expect(connectionFromFragment(hash)).toEqual(expected);
  });
});

describe("findConnection inside the window", () => {
  it("waits for the shell to say where the service listens", async () => {
    const answer = deferred<unknown>();
    const invoke = vi.fn(() => answer.promise);
    window.__HARVELO_DESKTOP__ = true;
    window.__HARVELO_BRIDGE__ = { invoke };
    let found: unknown = null;
    const finding = findConnection().then((connection) => (found = connection));
    await Promise.resolve();
    expect(found).toBeNull();
    answer.resolve({ service: "http://127.0.0.1:40000", token: "secret" });
    await finding;
    expect(invoke).toHaveBeenCalledExactlyOnceWith("plugin:service|connection");
    expect(found).toEqual({ base: "http://127.0.0.1:40000", token: "secret" });
    const policies = [...document.head.querySelectorAll("meta[http-equiv]")];
    expect(policies.at(-1)?.getAttribute("content")).toBe("connect-src http://127.0.0.1:40000");
  });

  it.each([
    ["the service did not start", () => Promise.reject(new Error("The service did not start."))],
    ["the answer names another host", async () => ({ service: "http://10.0.0.1:1", token: "x" })],
    ["the answer is not a connection", async () => "/home/jo/a.mp3"],
  ])("fails when %s", async (_, answer) => {
    window.__HARVELO_DESKTOP__ = true;
    window.__HARVELO_BRIDGE__ = { invoke: answer };
    await expect(findConnection()).rejects.toThrow();
  });
});

describe("the service client", () => {
  it("sends nothing before the connection is known, then every request with the token", async () => {
    vi.resetModules();
    const answer = deferred<unknown>();
    window.__HARVELO_DESKTOP__ = true;
    window.__HARVELO_BRIDGE__ = { invoke: () => answer.promise };
    const fetch = vi.fn(async () => new Response("{}"));
    vi.stubGlobal("fetch", fetch);
    const { getTools } = await import("./service");

    const asked = getTools();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(fetch).not.toHaveBeenCalled();

    answer.resolve({ service: "http://127.0.0.1:40000", token: "secret" });
    await asked;
    expect(fetch).toHaveBeenCalledOnce();
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:40000/tools");
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer secret");
  });

  it("fails a request as an unreachable service while the address is not to be had", async () => {
    vi.resetModules();
    window.location.hash = "";
    try {
      const fetch = vi.fn(async () => new Response("{}"));
      vi.stubGlobal("fetch", fetch);
      const { getTools, ServiceUnreachable } = await import("./service");
      const asked = getTools();
      await expect(asked).rejects.toThrow(ServiceUnreachable);
      await expect(asked).rejects.toThrow(
        "Could not connect to the local service. Please restart the app.",
      );
      expect(fetch).not.toHaveBeenCalled();
    } finally {
      window.location.hash = TEST_FRAGMENT;
    }
  });
});
