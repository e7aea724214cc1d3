/// <reference types="vitest/config" />
import { readFile, writeFile } from "node:fs/promises";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const ROOT = fileURLToPath(new URL(".", import.meta.url));
const OUT_DIR = "out";
const MARK = "<!--start-state-->";

/** Writes the page's start state into out/index.html once the bundle is written. */
function startStateMarkup(): Plugin {
  return {
    name: "harvelo-start-state",
    apply: "build",
    async closeBundle() {
      const server = await createServer({
        configFile: false,
        root: ROOT,
        logLevel: "error",
        appType: "custom",
        plugins: [react()],
        server: { middlewareMode: true, hmr: false, ws: false },
        optimizeDeps: { noDiscovery: true, include: [] },
      });
      try {
        const { render } = await server.ssrLoadModule("/src/prerender.tsx");
        const file = resolve(ROOT, OUT_DIR, "index.html");
        const html = await readFile(file, "utf8");
        if (!html.includes(MARK)) throw new Error(`${file} has no ${MARK}`);
        await writeFile(file, html.replace(MARK, render()));
      } finally {
        await server.close();
      }
    },
  };
}

export default defineConfig({
  // Relative addresses: the page loads from the program's own scheme and from any static server.
  base: "./",
  plugins: [react(), startStateMarkup()],
  build: {
    outDir: OUT_DIR,
    emptyOutDir: true,
    modulePreload: false,
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
