// Where the page's tests say the service listens: given in the page's address, as a plain
// browser is given it.
export const TEST_SERVICE = "http://127.0.0.1:18080";
export const TEST_TOKEN = "page-test-token";
export const TEST_FRAGMENT = `#service=${TEST_SERVICE}&token=${TEST_TOKEN}`;

/**
 * Puts the window shell's marker and bridge into the page: the bridge answers the connection
 * command as the shell does and passes every other command to `command`.
 */
export function installShell(command: (name: string, ...rest: unknown[]) => Promise<unknown>) {
  window.__HARVELO_DESKTOP__ = true;
  window.__HARVELO_BRIDGE__ = {
    invoke: (name, ...rest) =>
      name === "plugin:service|connection"
        ? Promise.resolve({ service: TEST_SERVICE, token: TEST_TOKEN })
        : command(name, ...rest),
  };
}
