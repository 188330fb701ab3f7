// The package in Node against the native programs: for every archive of the
// fixtures and the broken-archive suite (made by reference.py), the records
// of list and test, with and without a scan, are zubtool's, and the bytes
// of every entry are those unzub -d writes; then the errors, the inputs and
// the two module forms.
//
//   ZUB_PACKAGE=build-web/package ZUB_REFERENCE=DIR node --test web/test/
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const packageDir = resolve(process.env.ZUB_PACKAGE ?? "build-web/package");
const referenceDir = process.env.ZUB_REFERENCE;
const Zub = await import(join(packageDir, "dist", "zub.mjs"));
const manifest = referenceDir ? JSON.parse(readFileSync(join(referenceDir, "manifest.json"), "utf8")) : [];

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const archiveBytes = (item) => readFileSync(join(referenceDir, item.file));

async function collect(stream) {
  const parts = [];
  for await (const part of stream) parts.push(part);
  return Buffer.concat(parts);
}

test("the reference archives are there", () => {
  assert.ok(referenceDir, "ZUB_REFERENCE names the folder reference.py wrote");
  assert.ok(manifest.length > 500, `${manifest.length} archives`);
});

test("list records are zubtool list --json's, with and without a scan", async () => {
  for (const item of manifest) {
    for (const [scan, expected] of [[false, item.list], [true, item.list_scan]]) {
      const archive = await Zub.open(archiveBytes(item), { name: item.file, scan });
      assert.deepEqual(archive.records, expected, `${item.label} (${item.file})${scan ? " --scan" : ""}`);
      assert.deepEqual(archive.entries, expected.filter((r) => r.type === "entry"));
      assert.deepEqual(archive.summary, expected[expected.length - 1]);
      archive.close();
    }
  }
});

test("test records are zubtool test --json's, with and without a scan", async () => {
  for (const item of manifest) {
    for (const [scan, expected] of [[false, item.test], [true, item.test_scan]]) {
      const archive = await Zub.open(archiveBytes(item), { name: item.file, scan });
      assert.deepEqual(archive.test(), expected, `${item.label} (${item.file})${scan ? " --scan" : ""}`);
      archive.close();
    }
  }
});

test("read and stream give the bytes unzub -d writes, and test's verdict", async () => {
  let compared = 0;
  let damaged = 0;
  for (const item of manifest) {
    const archive = await Zub.open(archiveBytes(item), { name: item.file });
    const statuses = item.test.filter((r) => r.type === "entry").map((r) => r.status);
    for (const entry of archive.entries) {
      const { data, status, sound } = archive.read(entry);
      assert.equal(status, statuses[entry.index], `${item.label}: ${entry.name}`);
      assert.equal(sound, status === "done");
      const stream = archive.stream(entry, { strict: false });
      assert.deepEqual(await collect(stream), Buffer.from(data), `${item.label}: ${entry.name} streamed`);
      assert.deepEqual(await stream.verdict, { status, sound });
      // unzub -d writes one file per name: only a name held by one entry
      // tells which entry's bytes it has.
      const sameName = archive.entries.filter((e) => e.name_hex === entry.name_hex);
      const written = item.extracted[entry.name_hex] ?? item.extracted[Buffer.from(entry.name).toString("hex")];
      if (sameName.length === 1 && written !== undefined) {
        assert.equal(sha256(data), written, `${item.label}: ${entry.name} as unzub -d wrote it`);
        ++compared;
        if (!sound) ++damaged;
      }
    }
    archive.close();
  }
  assert.ok(compared > 1000, `${compared} entries compared with unzub -d's files`);
  assert.ok(damaged > 100, `${damaged} of them damaged`);
});

function storedArchive(entries) {
  // 34-byte headers of stored entries, each followed by its data.
  const parts = [];
  for (const [name, data, crc = 0] of entries) {
    const header = Buffer.alloc(34);
    header[3] = 0;
    header.writeInt32LE(data.length, 4);
    header.writeInt32LE(data.length, 8);
    header.writeUInt16LE(0x20, 13);
    header.writeUInt32LE(0x20de6000, 15);
    header.writeUInt16LE(crc, 19);
    header[21] = name.length;
    Buffer.from(name, "latin1").copy(header, 22);
    parts.push(header, Buffer.from(data));
  }
  return new Uint8Array(Buffer.concat(parts));
}

const sample = readFileSync(new URL("../../samples/sample.zub", import.meta.url));

test("a damaged entry: strict read and a stream end with DamagedEntryError", async () => {
  const archive = await Zub.open(storedArchive([["BAD.TXT", "not its crc"]]));
  const entry = archive.entries[0];
  assert.equal(archive.read(entry).status, "CRC error");
  assert.throws(() => archive.read(entry, { strict: true }), (error) => {
    assert.ok(error instanceof Zub.DamagedEntryError && error instanceof Zub.ZubError && error instanceof Error);
    assert.equal(error.status, "CRC error");
    assert.equal(error.entry, entry);
    assert.equal(Buffer.from(error.data).toString(), "not its crc");
    return true;
  });
  const stream = archive.stream(entry);
  await assert.rejects(collect(stream), (error) => error instanceof Zub.DamagedEntryError && error.status === "CRC error");
  assert.deepEqual(await stream.verdict, { status: "CRC error", sound: false });
});

test("usage errors: a closed archive, an entry of another archive, no bytes", async () => {
  const one = await Zub.open(sample);
  const other = await Zub.open(sample);
  assert.throws(() => one.read(other.entries[0]), (e) => e instanceof Zub.UsageError && e.status === "no such entry");
  assert.throws(() => one.read(99), (e) => e instanceof Zub.UsageError);
  one.close();
  assert.throws(() => one.read(0), (e) => e instanceof Zub.UsageError && e.status === "closed");
  assert.throws(() => one.test(), (e) => e instanceof Zub.UsageError && e.status === "closed");
  await assert.rejects(Zub.open("sample.zub"), TypeError);
  other.close();
});

test("bytes, an ArrayBuffer, a Blob and a File open the same archive", async () => {
  const expected = (await Zub.open(sample, { name: "sample.zub" })).test();
  const inputs = [sample.buffer.slice(sample.byteOffset, sample.byteOffset + sample.length), new Blob([sample]),
                  new DataView(sample.buffer, sample.byteOffset, sample.length)];
  for (const input of inputs) assert.deepEqual((await Zub.open(input, { name: "sample.zub" })).test(), expected);
  assert.deepEqual((await Zub.open(new File([sample], "sample.zub"))).test(), expected);
  assert.equal(expected.length, 4);
  assert.ok(expected.slice(0, 3).every((r) => r.status === "done"));
});

test("a stream is pulled in blocks, so a large entry never sits in memory whole", async () => {
  const big = Buffer.alloc(5 << 20, "ZUB archive ");
  const archive = await Zub.open(storedArchive([["BIG.TXT", big]]));
  let blocks = 0;
  let largest = 0;
  let length = 0;
  for await (const block of archive.stream(0, { strict: false })) {
    ++blocks;
    largest = Math.max(largest, block.length);
    length += block.length;
  }
  assert.equal(length, big.length);
  assert.ok(largest <= 1 << 16 && blocks >= 80, `${blocks} blocks, the largest ${largest} bytes`);
});

test("code page 437 text: box drawing, the blank for 0x00, glyphs for control bytes", async () => {
  await Zub.ready();
  assert.equal(Zub.cp437ToString(new Uint8Array([0xc9, 0xcd, 0xbb, 0xb3, 0xc4, 0x00, 0x41, 0x01, 0x82])), "╔═╗│─ A☺é");
  assert.equal(Zub.cp437ToString(new Uint8Array([])), "");
});

test("CommonJS gives the same package", async () => {
  const require = createRequire(import.meta.url);
  const cjs = require(join(packageDir, "dist", "zub.cjs"));
  assert.deepEqual(Object.keys(cjs).sort(), Object.keys(Zub.default).sort());
  const archive = await cjs.open(sample, { name: "s" });
  assert.deepEqual(archive.records, (await Zub.open(sample, { name: "s" })).records);
});

test("the package's version is the project's", () => {
  const pkg = JSON.parse(readFileSync(join(packageDir, "package.json"), "utf8"));
  const cmake = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
  assert.equal(pkg.version, /project\(unzub VERSION ([0-9.]+)/.exec(cmake)[1]);
});
