import { vi } from "vitest";
import { TEST_SERVICE, TEST_TOKEN } from "./connection";
import toolsAllOk from "./tools-all-ok.json";

export interface Call {
  method: string;
  path: string;
  url: URL;
  init: RequestInit | undefined;
  /** The multipart fields of a form body, the parsed object of a JSON body. */
  body: Record<string, unknown> | undefined;
}

export type Answer = Response | Error | Promise<Response | Error>;
type Handler = (call: Call) => Answer;

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status });
}

function bodyOf(init: RequestInit | undefined): Record<string, unknown> | undefined {
  const body = init?.body;
  if (body instanceof FormData) return Object.fromEntries(body.entries());
  if (typeof body === "string") return JSON.parse(body);
  return undefined;
}

/** A GET /tools answer with every tool "ok" (shared with the browser tests). */
export const TOOLS_ALL_OK = toolsAllOk;

/**
 * A stand-in for the local service behind `fetch`. Routes are "METHOD /path", where a path
 * ending in "*" matches any path that starts with the rest. A route may answer with an Error,
 * which makes the request fail as an unreachable service would. Unknown routes answer 404.
 * The page asks GET /tools on its own after start: without a route of its own that ask gets
 * TOOLS_ALL_OK and is left out of `calls`, so that the calls are those of the flow tested.
 */
export function fakeService(routes: Record<string, Handler>) {
  const calls: Call[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    if (url.origin !== TEST_SERVICE) throw new TypeError(`unexpected address ${url}`);
    if (new Headers(init?.headers).get("Authorization") !== `Bearer ${TEST_TOKEN}`) {
      return new Response('{"detail":"Not authorised."}', { status: 401 });
    }
    const call: Call = {
      method: init?.method ?? "GET",
      path: url.pathname,
      url,
      init,
      body: bodyOf(init),
    };
    if (call.method === "GET" && call.path === "/tools" && !("GET /tools" in routes)) {
      return json(TOOLS_ALL_OK);
    }
    // The page reads "askWhereToSave" before a single item; unless a test routes it, the
    // settings are the defaults (the save dialog).
    if (call.method === "GET" && call.path === "/settings" && !("GET /settings" in routes)) {
      return json({ askWhereToSave: true });
    }
    // The page asks what a chosen file holds; unless a test routes it, the service cannot tell.
    if (call.method === "GET" && call.path === "/probe" && !("GET /probe" in routes)) {
      return json({ codec: null, bitrate: null });
    }
    calls.push(call);
    const key = Object.keys(routes).find((route) => {
      const [method, path] = route.split(" ");
      if (method !== call.method) return false;
      return path.endsWith("*") ? call.path.startsWith(path.slice(0, -1)) : call.path === path;
    });
    const answer = await (key ? routes[key](call) : new Response("", { status: 404 }));
    if (answer instanceof Error) throw answer;
    return answer;
  });
  vi.stubGlobal("fetch", fetch);
  return {
    calls,
    fetch,
    /** Calls of one route, as "METHOD /path" with an optional trailing "*". */
    callsTo(route: string) {
      const [method, path] = route.split(" ");
      return calls.filter(
        (c) =>
          c.method === method &&
          (path.endsWith("*") ? c.path.startsWith(path.slice(0, -1)) : c.path === path),
      );
    },
  };
}

/** A promise with its resolver outside, for answers that arrive when a test says so. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
