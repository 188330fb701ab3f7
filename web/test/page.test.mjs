// The viewer in headless Chromium, driven over the DevTools protocol
// (puppeteer-core, with Debian's chromium: nothing is downloaded): opened
// from file:// and from a static server on the loopback address, an archive
// opened through the file input, its table read, an entry and the zip
// downloaded and their bytes compared, a damaged archive's verdicts, the
// text view with the keyboard, a phone's width, and the ES module imported
// by a page. Screenshots go to
// ZUB_ARTIFACTS. The browser's profile, the downloads and the server are
// removed or closed at the end, also when a test fails.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";
import { unzipSync } from "fflate";

const packageDir = resolve(process.env.ZUB_PACKAGE ?? "build-web/package");
const viewerDir = join(packageDir, "viewer");
const artifacts = resolve(process.env.ZUB_ARTIFACTS ?? "build-web/artifacts");
const referenceDir = process.env.ZUB_REFERENCE;
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const repo = fileURLToPath(new URL("../..", import.meta.url));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const manifest = JSON.parse(readFileSync(join(referenceDir, "manifest.json"), "utf8"));
const reference = (label) => manifest.find((item) => item.label === label);

let browser;
let profile;
let scratch;
let server;
let serverUrl;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  profile = mkdtempSync(join(tmpdir(), "zub-viewer-profile-"));
  scratch = mkdtempSync(join(tmpdir(), "zub-viewer-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile,
                                     pipe: true, timeout: 60000 });
  // A static server of the package's folder, on the loopback address only.
  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css" };
  server = createServer((request, response) => {
    const path = join(packageDir, new URL(request.url, "http://x").pathname);
    if (!path.startsWith(packageDir + "/") || !existsSync(path) || !statSync(path).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
    response.end(readFileSync(path));
  });
  await new Promise((resolve_) => server.listen(0, "127.0.0.1", resolve_));
  serverUrl = `http://127.0.0.1:${server.address().port}/viewer/index.html`;
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await new Promise((resolve_) => server.close(resolve_));
  for (const dir of [profile, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

async function viewer(url, downloads) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  // Nothing but the page's own files is ever asked for.
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  // Downloads go to `downloads`; a name counts once Chromium says its
  // download has completed (the file may stand there earlier, unfinished).
  const completed = new Set();
  if (downloads) {
    const cdp = await browser.target().createCDPSession();
    const names = new Map();
    cdp.on("Browser.downloadWillBegin", (event) => names.set(event.guid, event.suggestedFilename));
    cdp.on("Browser.downloadProgress", (event) => {
      if (event.state === "completed") completed.add(names.get(event.guid));
    });
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  }
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]", { timeout: 20000 });
  return { page, errors, requests, completed };
}

// Waits for the page to show the archive that `act` opens.
async function shown(page, act) {
  const count = await page.evaluate(() => Number(document.body.dataset.opened ?? 0));
  await act();
  await page.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) > n, {}, count);
}

const openFile = (page, path) => shown(page, async () => (await page.$("#file")).uploadFile(path));

async function table(page) {
  return page.$$eval("#rows tr", (rows) => rows.map((row) => ({
    cells: [...row.cells].map((c) => c.textContent), damaged: row.classList.contains("damaged"),
    event: row.classList.contains("event") })));
}

async function downloaded(dir, completed, name) {
  for (let i = 0; i < 400; ++i) {
    if (completed.has(name)) return readFileSync(join(dir, name));
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${name} was not downloaded: ${readdirSync(dir)}`);
}

test("from file://: the sample's table, an entry and the zip downloaded", async () => {
  const downloads = mkdtempSync(join(scratch, "downloads-"));
  const { page, errors, requests, completed } = await viewer(pathToFileURL(join(viewerDir, "index.html")).href,
                                                             downloads);
  await openFile(page, join(repo, "samples", "sample.zub"));
  const rows = await table(page);
  assert.deepEqual(rows.map((r) => r.cells.slice(0, 8)), [
    ["README.TXT", "35", "35", "0.0%", "NONE", "27A8", "06-30-96", "done"],
    ["STORY.TXT", "2191", "583", "73.4%", "LZW13", "83BE", "06-30-96", "done"],
    ["NOTES.NFO", "98", "85", "13.3%", "LZW13", "C4BE", "06-30-96", "done"]]);
  assert.match(await page.$eval("#status", (e) => e.textContent), /sample\.zub: 3 entries, 0 not sound: sound/);
  await page.screenshot({ path: join(artifacts, "viewer-listing.png"), fullPage: true });

  const item = reference("samples/sample.zub");
  await page.click('#rows tr[data-index="1"] button[title^="Download"]');
  const story = await downloaded(downloads, completed, "STORY.TXT");
  assert.equal(sha256(story), item.extracted[Buffer.from("STORY.TXT").toString("hex")]);

  await page.click("#zip");
  const zip = unzipSync(new Uint8Array(await downloaded(downloads, completed, "sample.zip")));
  assert.deepEqual(Object.keys(zip).sort(), ["NOTES.NFO", "README.TXT", "STORY.TXT"]);
  for (const [name, bytes] of Object.entries(zip)) {
    assert.equal(sha256(bytes), item.extracted[Buffer.from(name).toString("hex")], name);
  }
  assert.deepEqual(errors, []);
  assert.ok(requests.every((url) => url.startsWith("file:") || url.startsWith("blob:")), requests.join(" "));
  await page.close();
});

test("a damaged archive: each entry's verdict as zubtool test gives it, the damage marked", async () => {
  const { page, errors } = await viewer(pathToFileURL(join(viewerDir, "index.html")).href);
  const label = "tests/e2e/fixtures/extract_damaged.zub";
  await openFile(page, join(repo, label));
  const expected = reference(label).test.filter((r) => r.type === "entry");
  const rows = (await table(page)).filter((r) => !r.event);
  assert.deepEqual(rows.map((r) => [r.cells[0], r.cells[7], r.damaged]),
                   expected.map((r) => [r.name, r.status, !r.sound]));
  assert.ok(rows.some((r) => r.damaged));
  assert.match(await page.$eval("#status", (e) => e.textContent), /not sound.*damaged\.$/);
  await page.screenshot({ path: join(artifacts, "viewer-damaged.png"), fullPage: true });

  // A damaged header, with and without the scan.
  await openFile(page, join(repo, "tests/e2e/fixtures/damaged_namelen.zub"));
  const plain = await table(page);
  assert.ok(plain.some((r) => r.event && /damaged header at offset/.test(r.cells[0])));
  await shown(page, () => page.click("#scan"));
  const scanned = reference("tests/e2e/fixtures/damaged_namelen.zub").test_scan.filter((r) => r.type === "entry");
  assert.deepEqual((await table(page)).filter((r) => !r.event).map((r) => r.cells[0]), scanned.map((r) => r.name));
  assert.deepEqual(errors, []);
  await page.close();
});

test("the keyboard: rows, the text view in code page 437, Escape", async () => {
  // A stored entry of box drawing characters and accented letters in code
  // page 437, and a second one after it.
  const text = Buffer.from([0xc9, 0xcd, 0xcd, 0xbb, 0x0d, 0x0a, 0xba, 0x82, 0x84, 0xba, 0x0d, 0x0a, 0xc8, 0xcd, 0xcd,
                            0xbc]);
  const entry = (name, data) => {
    const h = Buffer.alloc(34);
    h.writeInt32LE(data.length, 4);
    h.writeInt32LE(data.length, 8);
    h.writeUInt32LE(0x20de6000, 15);
    h[21] = name.length;
    Buffer.from(name).copy(h, 22);
    return Buffer.concat([h, data]);
  };
  const path = join(scratch, "box.zub");
  writeFileSync(path, Buffer.concat([entry("FIRST.TXT", Buffer.from("first\r\n")), entry("BOX.TXT", text)]));
  const { page, errors } = await viewer(serverUrl);
  await openFile(page, path);
  await page.focus('#rows tr[data-index="0"]');
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "1");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#viewer:not([hidden])");
  assert.equal(await page.$eval("#text", (e) => e.textContent), "╔══╗\n║éä║\n╚══╝");
  assert.match(await page.$eval("#viewer-title", (e) => e.textContent), /^BOX\.TXT \(CRC error\)$/);
  await page.screenshot({ path: join(artifacts, "viewer-text.png"), fullPage: true });
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#viewer", (e) => e.hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "1");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the ES module in the browser: the records of the sample as in Node", async () => {
  const { page, errors } = await viewer(serverUrl);
  const bytes = [...readFileSync(join(repo, "samples", "sample.zub"))];
  const item = reference("samples/sample.zub");
  const records = await page.evaluate(async (data, name) => {
    const zub = await import("/dist/zub.mjs");
    const archive = await zub.open(new Uint8Array(data), { name });
    const tested = archive.test();
    const streamed = [];
    for await (const block of archive.stream(archive.find("STORY.TXT"))) streamed.push(...block);
    return { list: archive.records, tested, story: streamed.length };
  }, bytes, item.file);
  assert.deepEqual(records.list, item.list);
  assert.deepEqual(records.tested, item.test);
  assert.equal(records.story, 2191);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a phone's width: the page fits, the table scrolls inside its box", async () => {
  const { page } = await viewer(serverUrl);
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  await openFile(page, join(repo, "tests/e2e/fixtures/extract_damaged.zub"));
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth,
                                            document.querySelector("table").scrollWidth]);
  assert.ok(widths[0] <= widths[1], `page ${widths[0]} px wide in ${widths[1]}`);
  // The verdicts are in view without scrolling.
  assert.ok(widths[2] <= widths[1], `table ${widths[2]} px wide in ${widths[1]}`);
  await page.screenshot({ path: join(artifacts, "viewer-phone.png"), fullPage: true });
  await page.close();
});
