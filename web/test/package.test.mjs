// The npm package as a user gets it: `npm pack` of the assembled package,
// installed offline from the tarball into an empty folder, then used there
// from CommonJS, from an ES module and from TypeScript.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const packageDir = resolve(process.env.ZUB_PACKAGE ?? "build-web/package");
const sample = fileURLToPath(new URL("../../samples/sample.zub", import.meta.url));
const tsc = fileURLToPath(new URL("../node_modules/typescript/bin/tsc", import.meta.url));
const run = (command, args, cwd) => execFileSync(command, args, { cwd, encoding: "utf8", stdio: "pipe" });

test("the tarball installs offline into an empty folder and works there", (t) => {
  const work = mkdtempSync(join(tmpdir(), "zub-wasm-pack-"));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  run("npm", ["pack", "--silent", "--pack-destination", work], packageDir);
  const tarballs = readdirSync(work).filter((f) => /^zub-wasm-.*\.tgz$/.test(f));
  assert.equal(tarballs.length, 1);
  const tarball = join(work, tarballs[0]);

  // What it holds: the package's files and nothing of the build.
  const files = run("tar", ["-tzf", tarball], work).split("\n").filter(Boolean).sort();
  assert.deepEqual(files, ["package/LICENSE", "package/README.md", "package/dist/zub.cjs", "package/dist/zub.d.ts",
                           "package/dist/zub.js", "package/dist/zub.mjs", "package/package.json",
                           "package/viewer/fflate-LICENSE", "package/viewer/fflate.js", "package/viewer/index.html",
                           "package/viewer/viewer.css", "package/viewer/viewer.js", "package/viewer/zub.js"]);

  const user = join(work, "user");
  run("mkdir", [user], work);
  writeFileSync(join(user, "package.json"), JSON.stringify({ name: "user", version: "1.0.0", private: true }));
  run("npm", ["install", tarball, "--offline", "--no-audit", "--no-fund", "--ignore-scripts"], user);
  assert.ok(existsSync(join(user, "node_modules", "zub-wasm", "dist", "zub.mjs")));

  const script = `
    const fs = require("fs");
    const zub = require("zub-wasm");
    zub.open(fs.readFileSync(${JSON.stringify(sample)}), { name: "sample.zub" }).then((a) => {
      const t = a.test();
      console.log(a.entries.map((e) => e.name + " " + e.method_name).join(","), t[t.length - 1].sound);
    });`;
  assert.equal(run("node", ["-e", script], user).trim(), "README.TXT NONE,STORY.TXT LZW13,NOTES.NFO LZW13 true");

  writeFileSync(join(user, "use.mjs"), `
    import { readFileSync } from "node:fs";
    import zub, { open, VERDICT_WORDS } from "zub-wasm";
    const a = await open(readFileSync(${JSON.stringify(sample)}));
    const { data, status } = a.read(a.find("STORY.TXT"));
    console.log(data.length, status, VERDICT_WORDS.length, typeof zub.open);`);
  assert.equal(run("node", ["use.mjs"], user).trim(), "2191 done 5 function");

  // The types: a TypeScript user's program checks against them, strictly.
  writeFileSync(join(user, "use.ts"), `
    import { open, DamagedEntryError, type Entry, type Status } from "zub-wasm";
    export async function names(bytes: Uint8Array): Promise<string[]> {
      const archive = await open(bytes, { scan: true, name: "x.zub" });
      const first: Entry | undefined = archive.entries[0];
      if (first) {
        const status: Status = archive.read(first).status;
        const stream = archive.stream(first, { strict: false });
        const verdict = await stream.verdict;
        console.log(status, verdict.sound, first.ratio ?? 0, first.crc.length);
      }
      try { archive.read(0, { strict: true }); } catch (e) { if (e instanceof DamagedEntryError) console.log(e.status); }
      return archive.entries.map((e) => e.name);
    }`);
  writeFileSync(join(user, "tsconfig.json"), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: "nodenext", moduleResolution: "nodenext", target: "es2022",
                       lib: ["es2022", "dom"], skipLibCheck: false, types: [] }, files: ["use.ts"] }));
  run("node", [tsc, "-p", "."], user);
  // ... and a program that misuses them does not.
  writeFileSync(join(user, "use.ts"), `
    import { open } from "zub-wasm";
    export async function wrong(bytes: Uint8Array) { const a = await open(bytes); const n: number = a.entries[0].name; return n; }`);
  assert.throws(() => run("node", [tsc, "-p", "."], user), (error) => /not assignable/.test(error.stdout));
});
