// Assembles the package's three forms from emscripten's loader (with the
// module inside it) and js/api.js:
//
//   node tools/assemble.mjs CORE.js CORE.wasm API.js OUTDIR
//
// The module's bytes stand inside each form as base64 and are handed to the
// loader, which then fetches nothing.
// OUTDIR/zub.mjs (ES module), OUTDIR/zub.cjs (CommonJS) and OUTDIR/zub.js
// (a classic script that defines the global `Zub`, for pages opened from
// file://, where a browser loads no module script).
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";

const [corePath, wasmPath, apiPath, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: node tools/assemble.mjs CORE.js CORE.wasm API.js OUTDIR");
  process.exit(2);
}
// The loader's own lines that export it as CommonJS or AMD are left out:
// each form exports what it should itself.
const core = readFileSync(corePath, "utf8").replace(/\nif \(typeof exports === 'object'[\s\S]*$/, "\n");
if (!core.includes("var ZubCore")) throw new Error(`${corePath}: no ZubCore in it`);
const api = readFileSync(apiPath, "utf8");
const names = ["open", "ready", "cp437ToString", "ZubArchive", "ZubError", "DamagedEntryError", "UsageError",
               "VERDICT_WORDS"];
const wasm = readFileSync(wasmPath).toString("base64");
const loader = `function zubCoreWithBytes() {
  const text = atob("${wasm}");
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return ZubCore({ wasmBinary: bytes });
}
`;
const body = `${core}\n${loader}\n${api}\nconst zub = zubApi(zubCoreWithBytes);\n`;
mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, "zub.mjs"),
  `${body}export const { ${names.join(", ")} } = zub;\nexport default zub;\n`);
writeFileSync(join(outDir, "zub.cjs"), `"use strict";\n${body}module.exports = zub;\n`);
writeFileSync(join(outDir, "zub.js"), `var Zub = (function () {\n${body}return zub;\n})();\n`);
