// Where the local service listens and the token it requires. Nothing is sent before both are
// known: the port may be another than the usual one, and whoever holds the usual one may not
// be the user's own service.
import { insideWindow } from "./shell";

export interface ServiceConnection {
  /** "http://127.0.0.1:<port>" */
  base: string;
  token: string;
}

const LOOPBACK = /^http:\/\/127\.0\.0\.1:(\d{1,5})$/;

function loopbackBase(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const match = LOOPBACK.exec(value);
  return match && Number(match[1]) > 0 && Number(match[1]) < 65536 ? value : null;
}

/** A connection from its two fields, or null unless the address is the loopback one. */
export function connectionOf(service: unknown, token: unknown): ServiceConnection | null {
  const base = loopbackBase(service);
  if (base === null || typeof token !== "string" || token === "") return null;
  return { base, token };
}

/**
 * The connection a plain browser is given in the page's address:
 * "#service=http://127.0.0.1:PORT&token=TOKEN". Only a loopback address is taken, so that a
 * crafted link cannot send the user's files elsewhere.
 */
export function connectionFromFragment(hash: string): ServiceConnection | null {
  const fields = new URLSearchParams(hash.replace(/^#/, ""));
  return connectionOf(fields.get("service"), fields.get("token"));
}

/**
 * Narrows the page's connections to the service alone. The page's own policy (index.html) lets
 * it reach any port of 127.0.0.1, since the service's port is known only now; a second policy
 * can only take permissions away, so from here on nothing the page runs can reach another
 * program on this machine.
 */
export function confineConnectionsTo(base: string): void {
  const policy = document.createElement("meta");
  policy.httpEquiv = "Content-Security-Policy";
  policy.content = `connect-src ${base}`;
  document.head.append(policy);
}

function connectionFromShellOrAddress(answer: Record<string, unknown> | null): ServiceConnection {
  if (answer !== null) {
    const connection = connectionOf(answer?.service, answer?.token);
    if (connection) return connection;
    throw new Error("The window gave no usable address of the service.");
  }
  const connection = connectionFromFragment(window.location.hash);
  if (connection) return connection;
  throw new Error("The page's address does not say where the service listens.");
}

/**
 * Asks the window shell for the connection, or reads it from the address in a plain browser;
 * the page then reaches nothing but that service.
 */
export async function findConnection(): Promise<ServiceConnection> {
  const bridge = window.__HARVELO_BRIDGE__;
  const answer =
    insideWindow() && bridge
      ? (((await bridge.invoke("plugin:service|connection")) as Record<string, unknown>) ?? {})
      : null;
  const connection = connectionFromShellOrAddress(answer);
  confineConnectionsTo(connection.base);
  return connection;
}
