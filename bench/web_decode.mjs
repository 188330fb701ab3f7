// The decoder in WebAssembly as a page runs it (Node's V8 is Chromium's),
// for bench/run: the package from build-web/package opens the archives,
// lists them, decodes every entry into nothing (test), into memory (read)
// and block by block (stream), best of ROUNDS each, beside the native
// decoder's time when it is given.
//
//   node bench/web_decode.mjs PACKAGE ROUNDS NATIVE_MS ARCHIVE...
import { readFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";

const [packageDir, roundsText, nativeText, ...archives] = process.argv.slice(2);
if (archives.length === 0) {
  console.error("usage: node bench/web_decode.mjs PACKAGE ROUNDS NATIVE_MS ARCHIVE...");
  process.exit(2);
}
const Zub = await import(resolve(join(packageDir, "dist", "zub.mjs")));
const rounds = Math.max(1, Number(roundsText));
const native = Number(nativeText);

function best(action) {
  let least = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now();
    action();
    least = Math.min(least, performance.now() - start);
  }
  return least;
}

async function bestAsync(action) {
  let least = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now();
    await action();
    least = Math.min(least, performance.now() - start);
  }
  return least;
}

for (const path of archives) {
  const bytes = readFileSync(path);
  const start = performance.now();
  const archive = await Zub.open(bytes, { name: basename(path) });
  const opened = performance.now() - start;
  const total = archive.entries.reduce((sum, e) => sum + Math.max(0, e.original_size), 0);
  const line = (what, ms) => console.log(`  ${basename(path)}: ${what} ${ms.toFixed(1)} ms` +
                                         (total > 0 ? `, ${(total / ms / 1e3).toFixed(0)} MB/s` : ""));
  console.log(`  ${basename(path)}: open and list ${opened.toFixed(1)} ms (${archive.entries.length} entries, ` +
              `${total} bytes, the module loaded first)`);
  const tested = best(() => archive.test());
  line("decode into nothing (test)", tested);
  if (archive.entries.length === 1 && native > 0) {
    console.log(`  ${basename(path)}: against the native decoder's ${native.toFixed(1)} ms: ` +
                `${(tested / native).toFixed(2)}x`);
  }
  line("decode into memory (read)", best(() => archive.entries.forEach((e) => archive.read(e))));
  line("decode block by block (stream)", await bestAsync(async () => {
    for (const entry of archive.entries) for await (const block of archive.stream(entry, { strict: false })) void block;
  }));
  archive.close();
}
