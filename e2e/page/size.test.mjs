// The page's files together stay under 100 KiB once compressed with brotli, as the program
// embeds them.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { brotliCompressSync, constants } from "node:zlib";
import { PAGE_DIR } from "./helpers.mjs";

test("all page files compress to less than 100 KiB with brotli", () => {
  const files = readdirSync(PAGE_DIR, { recursive: true, withFileTypes: true }).filter((e) =>
    e.isFile(),
  );
  assert.ok(
    files.some((f) => f.name === "index.html"),
    `${PAGE_DIR} holds no built page`,
  );
  let total = 0;
  for (const file of files) {
    const bytes = readFileSync(join(file.parentPath ?? file.path, file.name));
    total += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  assert.ok(total < 100 * 1024, `${total} bytes compressed`);
});
